// The shell's updater: a check that answers an update handle or null, and
// downloading and installing it with progress on a channel.
import { invoke, shellIpc } from "./ipc";

export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export async function checkForUpdate(): Promise<UpdateOffer | null> {
  return (await invoke<UpdateOffer | null>("plugin:updater|check")) ?? null;
}

/** Downloads, verifies and installs the update; resolves once it is in place. */
export async function downloadAndInstall(rid: number, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const ipc = shellIpc();
  const id = ipc.registerCallback((m) => onEvent(m as DownloadEvent));
  try {
    await invoke("plugin:updater|download_and_install", { rid, onEvent: `__CHANNEL__:${id}` });
  } finally {
    ipc.unregisterCallback(id);
  }
}

export async function closeUpdate(rid: number): Promise<void> {
  await invoke("plugin:resources|close", { rid });
}
