// The account commands. Every one but cloud_remembered runs as a task; all
// fail with the CloudError object.
#include "cloud/account/account.hpp"
#include "ipc/modules.hpp"

namespace vernaco::cloud::account {

namespace {

using json::Json;

// Reports only whether current yields a session, so neither the token nor the master key leaves
// this function. Having no session is the answer false, not an error.
Result<bool> cloud_remembered(AppHandle& app, CloudState& state) {
  return account::current(app, state).has_value();
}

CloudResult<account::CloudStatus> cloud_status(AppHandle& app, CloudState& state) {
  return account::status(app, state);
}

// Takes the password by value, so this function owns a copy it can overwrite. The result is held
// in r because the wipe has to come after login has read the password; it then runs for a failed
// login as well as a successful one.
CloudResult<void> cloud_login(AppHandle& app, CloudState& state, std::string email, std::string password) {
  auto r = account::login(app, state, email, password);
  crypto::wipe(password);
  return r;
}

CloudResult<void> cloud_logout(AppHandle& app, CloudState& state) { return account::logout(app, state); }

CloudResult<Json> cloud_remove_device(AppHandle& app, CloudState& state, std::string device_id) {
  return account::remove_device(app, state, device_id);
}

// Keeps the order of cloud_login, result first and wipe second, since signup reads the password
// through a view into this buffer.
CloudResult<void> cloud_signup(CloudState& state, std::string email, std::string password) {
  auto r = account::signup(state, email, password);
  crypto::wipe(password);
  return r;
}

CloudResult<std::string> cloud_verify(AppHandle& app, CloudState& state, std::string email, std::string code) {
  return account::verify(app, state, email, code);
}

CloudResult<void> cloud_resend_code(std::string email) { return account::resend_code(email); }

// Both the old and the new password are wiped, and only after change_password has returned: it
// views these two strings and doesn't own them.
CloudResult<void> cloud_change_password(AppHandle& app, CloudState& state, std::string current, std::string next) {
  auto r = account::change_password(app, state, current, next);
  crypto::wipe(current);
  crypto::wipe(next);
  return r;
}

CloudResult<void> cloud_reset_request(std::string email) { return account::reset_request(email); }

CloudResult<void> cloud_reset_verify(CloudState& state, std::string email, std::string code) {
  return account::reset_verify(state, email, code);
}

// The recovery key gets the same treatment as the password: both buffers are overwritten once the
// flow has returned, whatever its result.
CloudResult<void> cloud_reset_with_recovery_key(AppHandle& app, CloudState& state, std::string email,
                                                std::string recovery_key, std::string new_password) {
  auto r = account::reset_with_recovery_key(app, state, email, recovery_key, new_password);
  crypto::wipe(recovery_key);
  crypto::wipe(new_password);
  return r;
}

CloudResult<std::string> cloud_reset_start_over(AppHandle& app, CloudState& state, std::string email,
                                                std::string new_password) {
  auto r = account::reset_start_over(app, state, email, new_password);
  crypto::wipe(new_password);
  return r;
}

// The descriptors of a command stand in the order of its function's parameters: App for the
// handle, S for the shared CloudState, then one Text per string. Swapping two Text entries would
// still compile, as both stand for a std::string, but would hand over the wrong values. The second
// callback puts the CloudState that S refers to under the app's management.
const ipc::ModuleRegistrar account_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  using S = State<CloudState>;
  using Text = Arg<std::string>;
  t.push_back(command("cloud_remembered", Mode::Blocking, &cloud_remembered, App{}, S{}));
  t.push_back(command("cloud_status", Mode::Async, &cloud_status, App{}, S{}));
  t.push_back(command("cloud_login", Mode::Async, &cloud_login, App{}, S{}, Text("email"), Text("password")));
  t.push_back(command("cloud_logout", Mode::Async, &cloud_logout, App{}, S{}));
  t.push_back(command("cloud_remove_device", Mode::Async, &cloud_remove_device, App{}, S{}, Text("deviceId")));
  t.push_back(command("cloud_signup", Mode::Async, &cloud_signup, S{}, Text("email"), Text("password")));
  t.push_back(command("cloud_verify", Mode::Async, &cloud_verify, App{}, S{}, Text("email"), Text("code")));
  t.push_back(command("cloud_resend_code", Mode::Async, &cloud_resend_code, Text("email")));
  // The names in Text are the caller's keys and are matched to parameters by position:
  // currentPassword fills current and newPassword fills next.
  t.push_back(command("cloud_change_password", Mode::Async, &cloud_change_password, App{}, S{},
                      Text("currentPassword"), Text("newPassword")));
  t.push_back(command("cloud_reset_request", Mode::Async, &cloud_reset_request, Text("email")));
  t.push_back(command("cloud_reset_verify", Mode::Async, &cloud_reset_verify, S{}, Text("email"), Text("code")));
  t.push_back(command("cloud_reset_with_recovery_key", Mode::Async, &cloud_reset_with_recovery_key, App{}, S{},
                      Text("email"), Text("recoveryKey"), Text("newPassword")));
  t.push_back(command("cloud_reset_start_over", Mode::Async, &cloud_reset_start_over, App{}, S{}, Text("email"),
                      Text("newPassword")));
}, [](AppHandle& app) { app.manage(std::make_shared<CloudState>()); });

}  // namespace

}  // namespace vernaco::cloud::account
