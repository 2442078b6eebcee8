/*
 * Runs sign-up, sign-in, password change and reset against the cloud service. The password itself
 * is not sent: login_keys turns it, with the service's salt and settings, into an auth key that is
 * sent and a kek that wraps the account's mk. Sign-up and reset take two commands each, so the
 * first leaves its keys or token in CloudState for the second to pick up by email. The session,
 * the pending sign-up and the pending reset each have their own mutex, and requests go out with
 * none of them held.
 */
#include "cloud/account/account.hpp"

#include <limits>

#include "core/utf8.hpp"
#include "core/base64.hpp"
#include "ipc/pool.hpp"

namespace vernaco::cloud::account {

namespace {

using api::refuse;

constexpr const char* kUnreadable = "Vernaco Cloud sent something unreadable.";
constexpr const char* kNotSignedIn = "Vernaco Cloud didn't sign you in.";
constexpr const char* kMkLabel = "account-mk";
constexpr const char* kPrivLabel = "account-priv";

// Zeroes every text of a JSON value: request bodies carry keys.
void wipe_json(Json& j) {
  // get_ref reaches the string inside the value, so the stored bytes are zeroed and not a copy.
  // Arrays and objects are walked to any depth; numbers and object keys are left as they are.
  if (j.is_string()) crypto::wipe(j.get_ref<std::string&>());
  else if (j.is_structured())
    for (auto& v : j) wipe_json(v);
}

// A request body that is wiped once sent.
struct Body {
  Json value = Json::object();
  // Runs on each way out of the calling function, so a failed request wipes its keys as well.
  ~Body() { wipe_json(value); }
};

std::string b64(const SecretBytes& b) { return base64_encode(b.view()); }

// A value that is no object, a missing key and a member of another type all give nullopt, so
// callers handle a malformed answer in one branch.
std::optional<std::string> text_member(const Json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Puts a new session in place and remembers it, under the session lock so a
// logout running at the same time cannot undo half of it. When the account
// changes, the previous account's keyring entry goes: it could never be
// recalled again and would keep its token and key for nothing.
void open_session(AppHandle& app, CloudState& state, Unlocked s) {
  std::lock_guard lock(state.session_mu);
  std::vector<std::string> previous;
  // Both earlier emails are collected before remember and the assignment below put the new account
  // in their place.
  if (auto last = account::read_meta(app).email) previous.push_back(*last);
  if (state.session) previous.push_back(state.session->email);
  const std::string account = unicode_full_lower(s.email);
  account::remember(app, s);
  state.session = std::move(s);
  for (const auto& e : previous)
    if (unicode_full_lower(e) != account) account::Keyring::erase(e);
}

CloudResult<Json> post_body(std::string_view path, const std::optional<std::string>& token, Body& body) {
  return api::post(path, token, body.value);
}

}  // namespace

// ---- input rules ---------------------------------------------------------------

CloudResult<std::string> clean_email(std::string_view email) {
  // The lower-case, trimmed form is what the service is sent and what pending sign-ups and resets
  // are matched by, so each command must pass its email through here. The check is rough: five
  // bytes and an @.
  std::string e = unicode_full_lower(trim_unicode(email));
  if (e.size() < 5 || e.find('@') == std::string::npos)
    return refuse(CloudCode::BadEmail, "That doesn't look like an email address.");
  return e;
}

CloudResult<void> check_password(std::string_view password) {
  // Counts code points, not bytes, so an accented letter counts once even when it takes two bytes.
  // Only functions that set a new password call this; login accepts any length.
  if (code_points(password) < kMinPasswordChars)
    return refuse(CloudCode::WeakPassword, "Use a password of at least 10 characters. A few random words works well.");
  return {};
}

CloudResult<std::string> unb64(std::string_view t) {
  std::string out;
  if (!crypto::base64_decode_strict(t, out)) return refuse(CloudCode::Error, kUnreadable);
  return out;
}

// ---- the open session ---------------------------------------------------------------

std::optional<Unlocked> current(AppHandle& app, CloudState& state) {
  // The keyring is read under the lock, so a logout cannot slip in between the read and the
  // assignment and have its session put back. Callers get a copy and can go on using it after the
  // lock is released, even if the session is dropped meanwhile. When nothing is recalled the slot
  // stays empty and the next call tries again.
  std::lock_guard lock(state.session_mu);
  if (!state.session) state.session = account::recall(app);
  return state.session;
}

CloudResult<Unlocked> require_session(AppHandle& app, CloudState& state) {
  auto s = current(app, state);
  if (!s) return refuse(CloudCode::SignedOut, "You're signed out of Vernaco Cloud. Sign in again.");
  return std::move(*s);
}

void drop_session(AppHandle& app, CloudState& state) {
  std::lock_guard lock(state.session_mu);
  std::optional<Unlocked> taken = std::move(state.session);
  // A moved-from optional still counts as holding a value, so it must be reset or current would
  // hand out an emptied session.
  state.session.reset();
  // Only a session held in memory is forgotten here. One that exists only in the keyring stays,
  // unlike in logout, which recalls it first.
  if (taken) account::forget(app, taken->email);
}

// ---- keys ------------------------------------------------------------------------------

CloudResult<LoginKeys> login_keys(std::string_view password, std::string_view salt, const KdfParams& p) {
  std::string pw(password), sl(salt);
  // There are two layers of failure: the outer one means the job could not run or threw, the inner
  // one that the derivation itself was refused. The outer must be tested first, since the inner
  // result exists only when the job succeeded.
  tl::expected<crypto::CResult<LoginKeys>, std::string> job;
  try {
    job = ipc::run_blocking([&] { return crypto::derive_login_keys(pw, sl, p); });
  } catch (const std::exception& e) {
    // Exceptions become an ordinary error here so that the wipe of pw below is still reached.
    job = tl::unexpected(std::string(e.what()));
  }
  crypto::wipe(pw);
  if (!job) return refuse(CloudCode::Error, job.error());
  if (!*job) return refuse(job->error());
  return std::move(**job);
}

CloudResult<KdfParams> kdf_from(const Json& v) {
  // Accepts whole numbers from 0 to 4294967295 and leaves `out` alone otherwise: 3 passes, while
  // 3.0, "3", -1 and 4294967296 are refused. Unsigned and signed values are read apart, because a
  // number above the signed 64-bit range would turn negative if read as signed.
  auto number = [&](const char* key, std::uint32_t& out) {
    if (!v.is_object()) return false;
    auto it = v.find(key);
    if (it == v.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
      auto n = it->get<std::uint64_t>();
      if (n > std::numeric_limits<std::uint32_t>::max()) return false;
      out = static_cast<std::uint32_t>(n);
      return true;
    }
    auto n = it->get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  };
  KdfParams p;
  if (!number("memoryKib", p.memory_kib) || !number("iterations", p.iterations) ||
      !number("parallelism", p.parallelism))
    return refuse(CloudCode::Error, "Vernaco Cloud sent unreadable password settings.");
  return p;
}

// Uses the same member names as kdf_from, so the settings go back to the service in the form they
// came.
Json kdf_json(const KdfParams& p) {
  return Json{{"memoryKib", p.memory_kib}, {"iterations", p.iterations}, {"parallelism", p.parallelism}};
}

CloudResult<std::pair<std::string, KdfParams>> salt_and_kdf(const std::string& email) {
  VTRY_ASSIGN(Json answer, api::post("/v1/auth/salt", std::nullopt, Json{{"email", email}}));
  std::string salt_text = text_member(answer, "salt").value_or("");
  std::string salt;
  if (!crypto::base64_decode_strict(salt_text, salt)) return refuse(CloudCode::Error, kUnreadable);
  // A missing member becomes null, which kdf_from refuses, so there are no default settings to
  // fall back on.
  Json kdf = answer.is_object() && answer.contains("kdf") ? answer["kdf"] : Json(nullptr);
  VTRY_ASSIGN(KdfParams p, kdf_from(kdf));
  return std::make_pair(std::move(salt), p);
}

// Makes a fresh key set. The random mk is sealed twice, once under the password's kek and once
// under a key derived from rk, so either one opens it. The private key is sealed under mk, so
// changing the password means sealing only mk again. `material` holds the public key and the
// sealed copies for the service; mk and rk are returned beside it for the caller to keep.
CloudResult<NewKeys> new_keys(const SecretBytes& kek) {
  NewKeys out{Json::object(), crypto::random_key(), crypto::random_key()};
  SecretBytes priv = crypto::random_key();
  std::string pub = crypto::x25519_public(priv);
  // The label given to seal must be given again to unwrap_key, as login and the recovery reset do;
  // both copies of mk share one.
  auto pw = crypto::seal(kek.view(), out.mk.view(), kMkLabel);
  if (!pw) return refuse(pw.error());
  SecretBytes rwk = crypto::recovery_wrapping_key(out.rk.view());
  auto rk = crypto::seal(rwk.view(), out.mk.view(), kMkLabel);
  if (!rk) return refuse(rk.error());
  auto wp = crypto::seal(out.mk.view(), priv.view(), kPrivLabel);
  if (!wp) return refuse(wp.error());
  out.material = Json{{"pub", base64_encode(pub)},
                      {"wrappedMKpw", base64_encode(*pw)},
                      {"wrappedMKrk", base64_encode(*rk)},
                      {"wrappedPriv", base64_encode(*wp)}};
  return out;
}

// ---- login, logout, devices ---------------------------------------------------------

CloudResult<void> login(AppHandle& app, CloudState& state, std::string_view email_in, std::string_view password) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY_ASSIGN(auto salt_kdf, salt_and_kdf(email));
  VTRY_ASSIGN(LoginKeys keys, login_keys(password, salt_kdf.first, salt_kdf.second));
  Body body;
  body.value = Json{{"authKey", b64(keys.auth)},
                    {"deviceId", account::device_id(app)},
                    {"deviceName", account::device_name()},
                    {"email", email}};
  VTRY_ASSIGN(Json answer, post_body("/v1/auth/login", std::nullopt, body));
  auto token = text_member(answer, "token");
  if (!token) return refuse(CloudCode::Error, kNotSignedIn);
  std::string wrapped;
  if (!crypto::base64_decode_strict(text_member(answer, "wrappedMKpw").value_or(""), wrapped))
    return refuse(CloudCode::Error, kUnreadable);
  // The session is opened only once mk has been unwrapped, so a token without a usable key never
  // becomes a session.
  auto mk = crypto::unwrap_key(keys.kek.view(), wrapped, kMkLabel);
  if (!mk) return refuse(mk.error());
  // The token and the wrapped key were copied out before, so wiping the answer leaves them whole.
  wipe_json(answer);
  open_session(app, state, Unlocked(email, std::move(*token), std::move(*mk)));
  return {};
}

CloudResult<void> logout(AppHandle& app, CloudState& state) {
  // The session is recalled when it is only in the keyring, and its entry is
  // forgotten before the request leaves, so no other command can bring it
  // back while the service is being told.
  std::optional<Unlocked> s;
  bool gone = true;
  {
    std::lock_guard lock(state.session_mu);
    if (!state.session) state.session = account::recall(app);
    s = std::move(state.session);
    state.session.reset();
    if (s) gone = account::forget(app, s->email);
  }
  // Being signed out already counts as success, and no request is made.
  if (!s) return {};
  (void)api::post("/v1/auth/logout", s->token, Json::object());
  // The keyring failure is reported only after the service has been told, so the token is given up
  // there either way. A failed request is ignored: the local session is gone by then.
  if (!gone)
    return refuse(CloudCode::Keyring,
                  "Signed out of Vernaco Cloud, but the system keyring still holds the sign-in. Remove it from "
                  "the keyring to sign out on this computer.");
  return {};
}

CloudResult<Json> remove_device(AppHandle& app, CloudState& state, std::string_view device) {
  // Removing the device this computer is registered as leaves the local session in place; status
  // drops it once the service answers SignedOut.
  VTRY_ASSIGN(Unlocked s, require_session(app, state));
  return api::call(api::Method::Delete, "/v1/devices/" + api::path_segment(device), s.token, std::nullopt);
}

// ---- sign-up -----------------------------------------------------------------------------

CloudResult<void> signup(CloudState& state, std::string_view email_in, std::string_view password) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY(check_password(password));
  // The salt is asked for before the account exists. The settings that came with it are sent back
  // in the sign-up, so they match the ones the auth key was made with.
  VTRY_ASSIGN(auto salt_kdf, salt_and_kdf(email));
  VTRY_ASSIGN(LoginKeys keys, login_keys(password, salt_kdf.first, salt_kdf.second));
  VTRY_ASSIGN(NewKeys made, new_keys(keys.kek));
  Body body;
  body.value = Json{{"authKey", b64(keys.auth)},
                    {"email", email},
                    {"kdf", kdf_json(salt_kdf.second)},
                    {"material", std::move(made.material)}};
  VTRY(post_body("/v1/auth/signup", std::nullopt, body));
  // Stored only after the service accepted the sign-up, so a refused attempt leaves an earlier
  // pending one alone, while an accepted one replaces it. The keys wait here because verify needs
  // mk for the session and rk for the recovery key.
  std::lock_guard lock(state.signup_mu);
  state.signup = account::PendingSignup{email, std::move(made.mk), std::move(made.rk)};
  return {};
}

CloudResult<std::string> verify(AppHandle& app, CloudState& state, std::string_view email_in, std::string_view code) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  SecretBytes mk, rk;
  {
    std::lock_guard lock(state.signup_mu);
    if (!state.signup || state.signup->email != email)
      return refuse(CloudCode::NoSignup, "That sign-up isn't in progress any more. Start again.");
    // The keys are copied and the sign-up stays pending, so a mistyped code can be tried again.
    mk = state.signup->mk;
    rk = state.signup->rk;
  }
  Json body{{"code", trim_unicode(code)},
            {"deviceId", account::device_id(app)},
            {"deviceName", account::device_name()},
            {"email", email}};
  VTRY_ASSIGN(Json answer, api::post("/v1/auth/verify", std::nullopt, body));
  auto token = text_member(answer, "token");
  if (!token) return refuse(CloudCode::Error, kNotSignedIn);
  wipe_json(answer);
  // The token moves into the session on the next line, and the upload of the recovery kit still
  // needs it.
  std::string t = *token;
  open_session(app, state, Unlocked(email, std::move(*token), std::move(mk)));
  {
    std::lock_guard lock(state.signup_mu);
    // Cleared only now that the session is open; a failure before this point keeps the sign-up.
    state.signup.reset();
  }
  std::string kit = crypto::encode_recovery_key(rk.view());
  Body kit_body;
  kit_body.value = Json{{"kit", kit}};
  (void)post_body("/v1/auth/recovery-kit", t, kit_body);
  crypto::wipe(t);
  // The kit goes back to the caller whether or not its upload worked, since that result is
  // ignored.
  return kit;
}

CloudResult<void> resend_code(std::string_view email_in) {
  // The pending sign-up and its keys stay as they are, so verify can use them with the new code.
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY(api::post("/v1/auth/resend", std::nullopt, Json{{"email", email}}));
  return {};
}

// ---- password change and reset ---------------------------------------------------------

CloudResult<void> change_password(AppHandle& app, CloudState& state, std::string_view current_password,
                                  std::string_view new_password) {
  // Tested first, so a weak password costs neither a request nor two key derivations.
  VTRY(check_password(new_password));
  VTRY_ASSIGN(Unlocked s, require_session(app, state));
  VTRY_ASSIGN(auto salt_kdf, salt_and_kdf(s.email));
  VTRY_ASSIGN(LoginKeys old_keys, login_keys(current_password, salt_kdf.first, salt_kdf.second));
  // Both passwords go through the same salt and settings, because the request carries no new ones:
  // login must later reach the same keys from what the service already holds.
  VTRY_ASSIGN(LoginKeys new_keys_, login_keys(new_password, salt_kdf.first, salt_kdf.second));
  // Only the password's wrapping of mk is replaced. mk itself stays, so the open session, the copy
  // sealed for the recovery key and the data under mk remain usable.
  auto wrapped = crypto::seal(new_keys_.kek.view(), s.mk.view(), kMkLabel);
  if (!wrapped) return refuse(wrapped.error());
  Body body;
  body.value = Json{{"currentAuthKey", b64(old_keys.auth)},
                    {"newAuthKey", b64(new_keys_.auth)},
                    {"newWrappedMKpw", base64_encode(*wrapped)}};
  VTRY(post_body("/v1/auth/change-password", s.token, body));
  return {};
}

CloudResult<void> reset_request(std::string_view email_in) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY(api::post("/v1/auth/reset/request", std::nullopt, Json{{"email", email}}));
  return {};
}

CloudResult<void> reset_verify(CloudState& state, std::string_view email_in, std::string_view code) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY_ASSIGN(Json answer, api::post("/v1/auth/reset/verify", std::nullopt,
                                     Json{{"code", trim_unicode(code)}, {"email", email}}));
  auto token = text_member(answer, "resetToken");
  auto salt = text_member(answer, "salt");
  auto wrapped = text_member(answer, "wrappedMKrk");
  // These three are required at once, but only as texts; their decoding and the check of the
  // settings wait for the command that finishes the reset.
  if (!token || !salt || !wrapped) return refuse(CloudCode::Error, "Vernaco Cloud sent an incomplete answer.");
  account::PendingReset r;
  r.email = email;
  r.resetToken = std::move(*token);
  r.salt = std::move(*salt);
  r.wrappedMKrk = std::move(*wrapped);
  r.kdf = answer.contains("kdf") ? answer["kdf"] : Json(nullptr);
  wipe_json(answer);
  // A newer reset replaces an older one, whichever email it was for.
  std::lock_guard lock(state.reset_mu);
  state.reset = std::move(r);
  return {};
}

CloudResult<account::PendingReset> take_reset(CloudState& state, const std::string& email) {
  std::lock_guard lock(state.reset_mu);
  // The slot is emptied even when the email does not match, so a pending reset serves one attempt
  // and two commands at once cannot both use its token. After a failure the user starts again with
  // a new code.
  std::optional<account::PendingReset> r = std::move(state.reset);
  state.reset.reset();
  if (!r || r->email != email) return refuse(CloudCode::NoReset, "That reset isn't in progress any more. Start again.");
  return std::move(*r);
}

CloudResult<void> reset_with_recovery_key(AppHandle& app, CloudState& state, std::string_view email_in,
                                          std::string_view recovery_key, std::string_view new_password) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY(check_password(new_password));
  // Decoded before the reset is taken, so a key with a typing error that decoding catches can be
  // entered again. One that decodes but belongs to another account uses the reset up.
  auto rk = crypto::decode_recovery_key(recovery_key);
  if (!rk) return refuse(rk.error());
  VTRY_ASSIGN(account::PendingReset r, take_reset(state, email));
  VTRY_ASSIGN(std::string wrapped, unb64(r.wrappedMKrk));
  SecretBytes rwk = crypto::recovery_wrapping_key(rk->view());
  // The recovery key opens the second copy of mk, the one new_keys sealed under rwk. The same mk
  // is then sealed under the new password, so existing data stays readable.
  auto mk = crypto::unwrap_key(rwk.view(), wrapped, kMkLabel);
  if (!mk) return refuse(CloudCode::WrongRecoveryKey, "That recovery key doesn't belong to this account.");
  VTRY_ASSIGN(KdfParams p, kdf_from(r.kdf));
  VTRY_ASSIGN(std::string salt, unb64(r.salt));
  VTRY_ASSIGN(LoginKeys keys, login_keys(new_password, salt, p));
  auto rewrapped = crypto::seal(keys.kek.view(), mk->view(), kMkLabel);
  if (!rewrapped) return refuse(rewrapped.error());
  Body body;
  body.value = Json{{"email", email},
                    {"newAuthKey", b64(keys.auth)},
                    {"newWrappedMKpw", base64_encode(*rewrapped)},
                    {"resetToken", r.resetToken}};
  VTRY(post_body("/v1/auth/reset/complete", std::nullopt, body));
  // The completed reset brings no session, so an ordinary login follows with the new password,
  // deriving its keys once more.
  return login(app, state, email, new_password);
}

CloudResult<std::string> reset_start_over(AppHandle& app, CloudState& state, std::string_view email_in,
                                          std::string_view new_password) {
  VTRY_ASSIGN(std::string email, clean_email(email_in));
  VTRY(check_password(new_password));
  VTRY_ASSIGN(account::PendingReset r, take_reset(state, email));
  VTRY_ASSIGN(KdfParams p, kdf_from(r.kdf));
  VTRY_ASSIGN(std::string salt, unb64(r.salt));
  VTRY_ASSIGN(LoginKeys keys, login_keys(new_password, salt, p));
  // A new mk takes the place of the old one, so anything sealed under the old mk cannot be opened
  // with these keys. This is the way on for a user without the recovery key.
  VTRY_ASSIGN(NewKeys made, new_keys(keys.kek));
  Body body;
  body.value = Json{{"authKey", b64(keys.auth)},
                    {"email", email},
                    {"kdf", kdf_json(p)},
                    {"material", std::move(made.material)},
                    {"resetToken", r.resetToken}};
  VTRY(post_body("/v1/auth/reset/wipe", std::nullopt, body));
  // Encoded before the login, so that it is at hand for the failure branch as well.
  std::string kit = crypto::encode_recovery_key(made.rk.view());
  if (auto in = login(app, state, email, new_password); !in) {
    // The account now has only this recovery key: it must reach the user
    // even though the sign-in after it failed.
    CloudError e = std::move(in.error());
    // Indexing by name throws on JSON that is neither an object nor null, so other content is
    // replaced before the key is added.
    if (!e.extra.is_object()) e.extra = Json::object();
    e.extra["recoveryKey"] = kit;
    return tl::unexpected(std::move(e));
  }
  // login has just opened this session, but another command may have closed it since; then the
  // upload is skipped and the kit is still returned.
  if (auto s = current(app, state)) {
    Body kit_body;
    kit_body.value = Json{{"kit", kit}};
    (void)post_body("/v1/auth/recovery-kit", s->token, kit_body);
  }
  return kit;
}

// ---- status ------------------------------------------------------------------------------

const json::RecordDef<CloudStatus>& CloudStatus::record_def() {
  using json::field;
  // Built once, on the first call. Each entry ties a JSON name to a member, so a new member of
  // CloudStatus needs its own line here to be part of the record.
  static const json::RecordDef<CloudStatus> def{"CloudStatus",
                                                {field("reachable", &CloudStatus::reachable),
                                                 field("dev", &CloudStatus::dev),
                                                 field("signedIn", &CloudStatus::signedIn),
                                                 field("email", &CloudStatus::email),
                                                 field("lastEmail", &CloudStatus::lastEmail),
                                                 field("deviceId", &CloudStatus::deviceId),
                                                 field("deviceName", &CloudStatus::deviceName),
                                                 field("subscription", &CloudStatus::subscription),
                                                 field("usage", &CloudStatus::usage),
                                                 field("devices", &CloudStatus::devices),
                                                 field("baseUrl", &CloudStatus::baseUrl)}};
  return def;
}

CloudStatus status(AppHandle& app, CloudState& state) {
  CloudStatus st;
  // Local facts are filled in first, so the last email and this device are known even when the
  // service cannot be reached.
  st.lastEmail = account::read_meta(app).email;
  st.deviceId = account::device_id(app);
  st.deviceName = account::device_name();
  st.baseUrl = api::base_url();
  auto health = api::get("/v1/health", std::nullopt);
  // Returns before the session is looked at: while offline, signedIn keeps its default even if a
  // session exists.
  if (!health) return st;
  st.reachable = true;
  if (health->is_object() && health->contains("dev") && (*health)["dev"].is_boolean())
    st.dev = (*health)["dev"].get<bool>();
  auto s = current(app, state);
  if (!s) return st;
  auto me = api::get("/v1/me", s->token);
  // Only a clear SignedOut answer ends the session. After other errors, such as a timeout, the
  // user still counts as signed in and the account details are left unfilled.
  if (!me && me.error().is(CloudCode::SignedOut)) {
    drop_session(app, state);
    return st;
  }
  st.signedIn = true;
  st.email = s->email;
  if (me && me->is_object()) {
    // Members absent from the answer become null, because reading a missing key of a const object
    // is not allowed and would insert one in a mutable object.
    auto member = [&](const char* k) { return me->contains(k) ? (*me)[k] : Json(nullptr); };
    st.subscription = member("subscription");
    st.usage = member("usage");
    st.devices = member("devices");
  }
  return st;
}

}  // namespace vernaco::cloud::account
