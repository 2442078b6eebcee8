import { invoke } from "./ipc";

export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
