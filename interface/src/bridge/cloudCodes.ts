/**
 * Every failure code a cloud, collaboration or exchange command answers with,
 * in the back end's order (src/ipc/cloud_code.cpp keeps the same list; a test
 * on each side reads this file). The service may send a code newer than this
 * list; it arrives unchanged as an `UnlistedCloudCode`.
 */
export const CLOUD_CODES = [
  "error",
  "offline",
  "crypto",
  "keyring",
  "busy",
  "unavailable",
  "damaged",
  "changing",
  "empty",
  "signed_out",
  "wrong_recovery_key",
  "weak_password",
  "bad_email",
  "no_signup",
  "no_reset",
  "too_old",
  "no_snapshot",
  "no_book",
  "not_shared",
  "still_shared",
  "owner_only",
  "share_ended",
  "shared_as_files",
  "already_joined",
  "not_a_share",
  "not_owner",
  "wrong_book",
  "unreadable",
  "too_big",
  "nothing_new",
  "no_exchange",
  "newer_format",
  "need_first",
  "already_opened",
  "already_have",
  "behind",
  "base_gone",
  "over_quota",
  "data_deleted",
  "not_verified",
  "wrong_password",
  "bad_request",
  "bad_code",
  "bad_days",
  "bad_reset",
  "bad_role",
  "email_taken",
  "exists",
  "limit",
  "missing_blob",
  "missing_blobs",
  "no_access",
  "no_account",
  "no_blob",
  "no_invite",
  "no_link",
  "no_member",
  "not_found",
  "owner",
  "self",
  "taken",
] as const;

export type CloudCode = (typeof CLOUD_CODES)[number];

declare const unlistedCloudCode: unique symbol;

/**
 * A code the service sent that this list lacks. At run time it is the service's text as it came; the
 * type keeps it apart from every text, so that comparing a code with a written one that isn't listed
 * (a typo such as "ofline") fails to compile instead of never matching.
 */
export type UnlistedCloudCode = { readonly [unlistedCloudCode]: true };

const listed: ReadonlySet<unknown> = new Set(CLOUD_CODES);

export function isListedCloudCode(code: string | UnlistedCloudCode): code is CloudCode {
  return listed.has(code);
}
