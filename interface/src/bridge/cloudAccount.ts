// The cloud account: signing up and in, passwords and their reset, this computer among the
// account's devices. Every call rejects with a CloudError.
import { invokeCloud } from "./cloud";

export interface CloudDevice {
  id: string;
  name: string;
  lastSeen?: string;
}

export interface CloudStatus {
  reachable: boolean;
  dev: boolean;
  signedIn: boolean;
  email: string | null;
  lastEmail: string | null;
  deviceId: string;
  deviceName: string;
  usage: { usedBytes?: number; limitBytes?: number } | null;
  devices: CloudDevice[] | null;
  baseUrl: string;
}

export const cloudStatus = () => invokeCloud<CloudStatus>("cloud_status");
/** Whether a signed-in account is remembered on this computer (no network needed). */
export const cloudRemembered = () => invokeCloud<boolean>("cloud_remembered");

export const account = {
  status: cloudStatus,
  signup: (email: string, password: string) => invokeCloud<null>("cloud_signup", { email, password }),
  verify: (email: string, code: string) => invokeCloud<string>("cloud_verify", { email, code }),
  resendCode: (email: string) => invokeCloud<null>("cloud_resend_code", { email }),
  login: (email: string, password: string) => invokeCloud<null>("cloud_login", { email, password }),
  logout: () => invokeCloud<null>("cloud_logout"),
  changePassword: (currentPassword: string, newPassword: string) =>
    invokeCloud<null>("cloud_change_password", { currentPassword, newPassword }),
  resetRequest: (email: string) => invokeCloud<null>("cloud_reset_request", { email }),
  resetVerify: (email: string, code: string) => invokeCloud<null>("cloud_reset_verify", { email, code }),
  resetWithRecoveryKey: (email: string, recoveryKey: string, newPassword: string) =>
    invokeCloud<null>("cloud_reset_with_recovery_key", { email, recoveryKey, newPassword }),
  resetStartOver: (email: string, newPassword: string) =>
    invokeCloud<string>("cloud_reset_start_over", { email, newPassword }),
  removeDevice: (deviceId: string) => invokeCloud<unknown>("cloud_remove_device", { deviceId }),
};
