// The update endpoint: tests (or a developer) put a release on offer with
// POST /_test/update {version, notes, package (Base64), signature}; the
// endpoint then describes it to every running version older than it, and
// serves its package.
#include <optional>
#include <string>

#include "cloud_routes.hpp"
#include "core/base64.hpp"

namespace vernaco::testing {

namespace {

// Keeps at most one release in memory and answers the requests a running program makes about it. A
// POST stores or clears the offer, a GET under /v1/update/ describes it, and that description
// points to the package route, which returns the decoded bytes. The version at the end of the path
// is not compared with the offer, so telling newer from older is left to the caller.
class UpdateRoutes : public RouteFamily {
 public:
  std::optional<Answer> handle(AccountView&, const httplib::Request& req, const nlohmann::json& body) override {
    if (req.method == "POST" && req.path == "/_test/update") {
      if (!body.is_object()) return refusal(400, "bad_request", "Send JSON.");
      if (body.value("clear", false)) {
        offer_.reset();
        return Answer{};
      }
      // Decoded before the offer is touched, so a refused package leaves the earlier offer
      // standing.
      auto package = base64_decode(body.value("package", ""));
      if (!package) return refusal(400, "bad_request", "The package is not Base64.");
      offer_ = Offer{body.value("version", ""), body.value("notes", ""), std::move(*package),
                     body.value("signature", "")};
      return Answer{};
    }
    if (req.method != "GET") return std::nullopt;
    if (req.path.rfind("/v1/update/", 0) == 0) {
      // /v1/update/<target>-<arch>/<current version>
      std::string rest = req.path.substr(11);
      // For /v1/update/linux-x86_64/1.0.4 the rest is linux-x86_64/1.0.4 and the platform becomes
      // linux-x86_64, the key its entry is filed under.
      auto slash = rest.find('/');
      if (slash == std::string::npos) return refusal(404, "not_found", "No such route.");
      std::string platform = rest.substr(0, slash);
      if (!offer_) return Answer{204, nlohmann::json()};
      nlohmann::json platforms = nlohmann::json::object();
      // Built from the Host header, so the package address is the one the caller reached the
      // service by.
      platforms[platform] = {{"url", "http://" + req.get_header_value("Host") + "/v1/update-package"},
                             {"signature", offer_->signature}};
      return Answer{200, nlohmann::json{{"version", offer_->version},
                                        {"notes", offer_->notes},
                                        {"pub_date", "2026-12-01T00:00:00Z"},
                                        {"platforms", platforms}}};
    }
    if (req.path == "/v1/update-package") {
      if (!offer_) return refusal(404, "not_found", "No update on offer.");
      Answer a;
      a.bytes = offer_->package;
      return a;
    }
    return std::nullopt;
  }

 private:
  struct Offer {
    std::string version, notes, package, signature;
  };
  // Empty until the first POST; a later one replaces all four fields together.
  std::optional<Offer> offer_;
};

}  // namespace

std::unique_ptr<RouteFamily> make_update_routes() { return std::make_unique<UpdateRoutes>(); }

}  // namespace vernaco::testing
