export { invoke, inShell, type InvokeOptions, type JsonArgs, type RawBody } from "./ipc";
export { invokeCloud, toCloudError, isCloudError, type CloudError } from "./cloud";
export { listen, once, emit, type BackendEvent, type UnlistenFn } from "./event";
export { openUrl, revealItemInDir } from "./opener";
export { relaunch } from "./process";
export { checkForUpdate, downloadAndInstall, closeUpdate, type UpdateOffer, type DownloadEvent } from "./updater";
/** Loaded on demand: the shell's file dialogs. */
export const loadDialog = () => import("./dialog");
