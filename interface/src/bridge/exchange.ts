// Sharing a book with one partner through exchange files: making a file for them, an update of
// it, opening what came back, forgetting a partner. No account is needed; every call rejects
// with a CloudError.
import { invokeCloud } from "./cloud";

export interface Partner {
  exchangeId: string;
  name: string;
  theirRole: string;
  round: number;
  lastAt?: number | null;
}

/** What making a file gave: how many files went in, and what was left out. */
export interface Made {
  exchangeId?: string;
  files: number;
  bytes?: number;
  warnings: string[];
}

/** What opening a file did: a new book ("new") or changes taken into ours ("merged"). */
export interface Opened {
  kind: "new" | "merged" | string;
  folder?: string;
  title: string;
  from: string;
  role: string;
  taken: number;
  merged: number;
  conflicts: string[];
  warnings: string[];
}

export const exchange = {
  partners: (folderName: string) => invokeCloud<Partner[]>("exchange_partners", { folderName }),
  create: (a: { folderName: string; myName: string; partnerName: string; role: string; dest: string }) => invokeCloud<Made>("exchange_create", a),
  update: (a: { folderName: string; exchangeId: string; myName: string; dest: string }) => invokeCloud<Made>("exchange_update", a),
  open: (path: string) => invokeCloud<Opened>("exchange_open", { path }),
  remove: (exchangeId: string) => invokeCloud<null>("exchange_remove", { exchangeId }),
};
