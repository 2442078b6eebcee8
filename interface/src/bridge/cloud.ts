import { invoke, type JsonArgs } from "./ipc";
import type { CloudCode, UnlistedCloudCode } from "./cloudCodes";

export type { CloudCode, UnlistedCloudCode } from "./cloudCodes";

/** The failure shape of cloud, collaboration and exchange commands. */
export interface CloudError {
  code: CloudCode | UnlistedCloudCode;
  message: string;
  extra?: unknown;
}

const FALLBACK = "Something went wrong.";

/** Turns whatever a failed call rejected with into a CloudError. */
export function toCloudError(e: unknown): CloudError {
  if (e !== null && typeof e === "object" && "code" in e && "message" in e) {
    return e as CloudError;
  }
  if (typeof e === "string") return { code: "error", message: e };
  if (e instanceof Error) return { code: "error", message: e.message || FALLBACK };
  return { code: "error", message: FALLBACK };
}

export function isCloudError(e: unknown): e is CloudError {
  return e !== null && typeof e === "object" && "code" in e && "message" in e;
}

/** Calls a cloud, collaboration or exchange command; failures always reject with a CloudError. */
export async function invokeCloud<T = unknown>(cmd: string, args: JsonArgs = {}): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (e) {
    throw toCloudError(e);
  }
}
