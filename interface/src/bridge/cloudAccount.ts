// The cloud account: signing up and in, passwords and their reset, this computer among the
// account's devices. Every call rejects with a CloudError.
import { invokeCloud } from "./cloud";

export const cloudStatus = () => invokeCloud<unknown>("cloud_status");
/** Whether a signed-in account is remembered on this computer (no network needed). */
export const cloudRemembered = () => invokeCloud<boolean>("cloud_remembered");

