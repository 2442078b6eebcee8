// Shared books through the real dispatcher: an owner and a member in two
// HOMEs, both signed in to the test service over real HTTP, with the
// private keyring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <sstream>
#include <thread>

#include "../commands/library_fixtures.hpp"
#include "cloud/collab/collab.hpp"
#include "cloud/crypto.hpp"
#include "cloud_fixture.hpp"
#include "core/base64.hpp"

namespace collab_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace collab = vernaco::cloud::collab;

namespace {

// Both libraries use this folder name. The local id "book-1" names record files and keyring
// entries, while the service knows the same book as "collab-book-1", so checks on request paths
// and bodies use the prefixed form.
const char* kFolder = "Book.tamsuproj";
const char* kBookId = "book-1";
const char* kOwner = "owner@example.com";
const char* kMember = "member@example.com";

// Sets the body alone; everything else in the reply keeps the defaults of Scripted.
Scripted answer(std::string body) {
  Scripted s;
  s.body = std::move(body);
  return s;
}

// Each test gets its own service and two harnesses in separate HOMEs. Tests act through dispatcher
// commands, then check the result from three sides: the reply, the request log of the service, and
// the record file on disk. The usual order is both_signed_in(), then share_with_member(), because
// the helper needs a session on each side.
class Collab : public ::testing::Test {
 protected:
  // Declared before the harnesses, so it is destroyed after them.
  CloudService cloud;
  std::unique_ptr<Harness> owner, member;

  void SetUp() override {
    ::setenv("VERNACO_CLOUD_URL", cloud.url().c_str(), 1);
    ::setenv("HOSTNAME", "writing-desk", 1);
    // Both harnesses live in one process and share its environment, so changing VERNACO_CLOUD_URL
    // later takes owner and member offline together. SetUp overwrites the variable, so a test that
    // ends offline doesn't affect the next one.
    owner = std::make_unique<Harness>();
    member = std::make_unique<Harness>();
    // Only the owner starts with the book; the member's copy is written by share_with_member().
    write_book(owner->app(), kFolder, sample_manifest(kBookId, "Book"));
  }
  // Stalled requests are released while both harnesses still exist, and the harnesses go before
  // the service they talk to.
  void TearDown() override {
    cloud.release_stalls();
    owner.reset();
    member.reset();
  }

  // Goes through both steps of signing up, taking the code straight from the service instead of
  // from a mail. If there is no code, an empty one is sent, so the problem shows up in
  // cloud_verify. The session this leaves in the harness is what token() reads.
  void sign_up(Harness& h, const std::string& email) {
    h.ok("cloud_signup", {{"email", email}, {"password", "correct horse battery"}});
    h.ok("cloud_verify", {{"email", email}, {"code", cloud.signup_code(email).value_or("")}});
  }
  void both_signed_in() {
    sign_up(*owner, kOwner);
    sign_up(*member, kMember);
  }
  // Named after the local book id, not the collabId inside the record. The owner's and member's
  // files have the same name and differ only by HOME.
  fs::path record_file(Harness& h, const std::string& id = kBookId) {
    return h.app().home() / ".local/share/com.pelvo.tamsu-revaro/collab" / (id + ".json");
  }
  // Copies the token out under session_mu, so the caller holds no lock. Signed out gives an empty
  // string, the same as the default bearer of service().
  std::string token(Harness& h) {
    auto& st = h.app().state<cloud::account::CloudState>();
    std::lock_guard lock(st.session_mu);
    return st.session ? st.session->token : "";
  }
  // Posts to the service directly, past both harnesses. A status of 0 fails the expectation and
  // gives a null Json; a body that doesn't parse gives a discarded value instead of an exception.
  Json service(const std::string& path, const Json& body, const std::string& bearer = "") {
    auto r = cloud.post(path, body.dump(), bearer);
    EXPECT_NE(r.status, 0) << path;
    return r.status ? Json::parse(r.body, nullptr, false) : Json();
  }
  // The owner shares the book and the member accepts the invitation; gives
  // the member's folder name for a copy of the book.
  std::string share_with_member(const std::string& role = "editor") {
    // Harmless when the test has already enabled sharing: a second collab_enable sends nothing.
    owner->ok("collab_enable", {{"folderName", kFolder}});
    owner->ok("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", role}});
    Json invites = member->ok("collab_invites");
    // Still one entry when the test has already invited the member itself: a repeated invitation
    // doesn't add a second one.
    EXPECT_EQ(invites.size(), 1u);
    // The acceptance has to carry the member's own token, since the invitation belongs to that
    // account.
    service("/v1/invites/accept", {{"bookId", invites[0]["bookId"]}, {"ownerHandle", invites[0]["ownerHandle"]}},
            token(*member));
    // The member's copy as joining would leave it: the owner's book id and a
    // record naming the owner.
    write_book(member->app(), kFolder, sample_manifest(kBookId, "Book"));
    // Starting from the owner's record keeps the collabId, ownerHandle and base that both sides
    // must agree on. The role is what makes this copy a member's. Guest-link notes would be copied
    // too, so call this before making links.
    Json rec = Json::parse(slurp(record_file(*owner)));
    rec["role"] = role;
    rec["ownerEmail"] = kOwner;
    spit(record_file(*member), rec.dump(2));
    return kFolder;
  }
};

// collab_info answers from files on disk, so it works without a session. The test adds one file at
// a time and watches the same book go from plain to shared by file to shared in the cloud.
TEST_F(Collab, InfoWithoutSessionForCloudFileAndPlainBooks) {
  // Signed out throughout.
  EXPECT_EQ(owner->ok("collab_info", {{"folderName", kFolder}}),
            Json::parse(R"({"shared":false,"role":null,"isOwner":false,"ownerEmail":null,"lastSyncedAt":null,"mode":null})"));
  auto data = owner->app().home() / ".local/share/com.pelvo.tamsu-revaro";
  // The book is found by the bookId inside the note; the file itself is named after the exchange.
  // The partner's name is what comes back as ownerEmail.
  spit(data / "exchange/x1.json",
       R"({"exchangeId":"x1","bookId":"book-1","role":"editor","partnerRole":"owner","partnerName":"Olive","round":1,"lastAt":null,"base":{},"baseText":{},"seen":[]})");
  Reply r = owner->call("collab_info", {{"folderName", kFolder}});
  EXPECT_EQ(r.value,
            Json::parse(R"({"shared":true,"role":"editor","isOwner":false,"ownerEmail":"Olive","lastSyncedAt":null,"mode":"file"})"));
  // The exchange note stays in place, so the next reply shows that a cloud record wins over it:
  // the mode turns to "cloud" and the role to "cowriter". The record has no lastSyncedAt, which is
  // reported as null.
  spit(data / "collab/book-1.json",
       R"({"bookId":"book-1","collabId":"collab-book-1","ownerHandle":"h","ownerEmail":"o@x.com","role":"cowriter","base":{}})");
  r = owner->call("collab_info", {{"folderName", kFolder}});
  EXPECT_EQ(r.value,
            Json::parse(R"({"shared":true,"role":"cowriter","isOwner":false,"ownerEmail":"o@x.com","lastSyncedAt":null,"mode":"cloud"})"));
  // The reply's own text keeps its keys in their order.
  EXPECT_EQ(json::to_compact(collab::CollabInfo{}),
            R"({"shared":false,"role":null,"isOwner":false,"ownerEmail":null,"lastSyncedAt":null,"mode":null})");
  // A name with a path separator is refused as a folder, where a signed-out user otherwise gets an
  // ordinary answer.
  EXPECT_EQ(err_of(owner->call("collab_info", {{"folderName", "a/b"}})), "error: Invalid book folder");
  // Every task command refuses before touching anything.
  for (const char* cmd : {"collab_enable", "collab_people", "collab_leave"})
    EXPECT_EQ(err_of(owner->call(cmd, {{"folderName", kFolder}})),
              "signed_out: You're signed out of Vernaco Cloud. Sign in again.");
  EXPECT_EQ(err_of(owner->call("collab_invites")), "signed_out: You're signed out of Vernaco Cloud. Sign in again.");
  // The refusals above came from the app itself: no request for invitations reached the service.
  EXPECT_TRUE(cloud.requests_to("/v1/invites").empty());
}

// Follows one book through its whole shared life. The steps build on each other: the invitation,
// the member's copy, the role change and the guest link each use state left by the step before.
TEST_F(Collab, ShareInviteRoleLinkAndLeaveAcrossTwoHomes) {
  both_signed_in();
  owner->ok("collab_enable", {{"folderName", kFolder}});
  Json rec = Json::parse(slurp(record_file(*owner)));
  EXPECT_EQ(rec["role"], "owner");
  // The collabId is the local id with "collab-" in front: "book-1" gives "collab-book-1".
  EXPECT_EQ(rec["collabId"], "collab-book-1");
  EXPECT_EQ(rec["ownerEmail"], kOwner);
  EXPECT_EQ(rec["base"], Json::object());
  EXPECT_TRUE(rec["lastSnapshot"].is_null() && rec["lastSyncedAt"].is_null());
  EXPECT_EQ(rec["guestLinks"], Json::array());
  const std::string handle = rec["ownerHandle"];
  // The owner's handle is the part of the session token before its first dot, so a token "abc.xyz"
  // would give "abc".
  EXPECT_EQ(handle, token(*owner).substr(0, token(*owner).find('.')));
  auto reg = cloud.requests_to("/v1/books").back().json();
  // The size check keeps the registration to two fields; a third one sent by accident would fail
  // here.
  EXPECT_EQ(reg.size(), 2u);
  EXPECT_EQ(reg["bookId"], "collab-book-1");
  // Enabling again sends nothing.
  cloud.clear_log();
  owner->ok("collab_enable", {{"folderName", kFolder}});
  EXPECT_TRUE(cloud.log().empty());

  // Invite with spaces around the address; the member sees it.
  owner->ok("collab_invite", {{"folderName", kFolder}, {"email", std::string("  ") + kMember + " "}, {"role", "editor"}});
  // The spaces are trimmed before the look-up, and '@' stays as it is in the query.
  EXPECT_EQ(cloud.requests_to("/v1/users/lookup").back().target, "/v1/users/lookup?email=member@example.com");
  Json invites = member->ok("collab_invites");
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0]["ownerEmail"], kOwner);
  EXPECT_EQ(invites[0]["role"], "editor");
  EXPECT_EQ(invites[0]["bookId"], "collab-book-1");
  EXPECT_EQ(invites[0]["ownerHandle"], handle);
  // A pending invitation is not yet a shared book; the book appears in this list only after the
  // acceptance below.
  EXPECT_EQ(member->ok("collab_shared_books")["books"], Json::array());

  // Accepted at the service: the member opens its copy of the book key.
  share_with_member("editor");
  Json shared = member->ok("collab_shared_books");
  ASSERT_EQ(shared["books"].size(), 1u);
  // The service lists the book as "collab-book-1"; the mark is true because the helper gave this
  // HOME a book and a record for it.
  EXPECT_EQ(shared["books"][0]["onThisComputer"], true);
  {
    // Calls the library directly, because no command gives out a book key. The asserts come before
    // each use of the member's values, so a failed step stops the test with its own message.
    auto c = collab::ctx(member->app(), member->app().state<cloud::account::CloudState>());
    ASSERT_TRUE(c);
    auto s = collab::load_state(*c, kBookId);
    ASSERT_TRUE(s);
    auto mk = collab::book_key(*c, *s);
    ASSERT_TRUE(mk) << mk.error().message;
    auto oc = collab::ctx(owner->app(), owner->app().state<cloud::account::CloudState>());
    auto ok = collab::book_key(*oc, *collab::load_state(*oc, kBookId));
    ASSERT_TRUE(ok);
    // Each side opened the key with its own account, so equal keys mean both can read the same
    // book.
    EXPECT_EQ(mk->key, ok->key);
    EXPECT_EQ(ok->info["role"], "owner");
  }

  // People, then a role change and a member's limits.
  Json people = owner->ok("collab_people", {{"folderName", kFolder}});
  // The owner is not counted among the people: two accounts have access, but the list has one
  // entry and the owner appears in ownerEmail.
  ASSERT_EQ(people["people"].size(), 1u);
  EXPECT_EQ(people["people"][0]["email"], kMember);
  EXPECT_EQ(people["role"], "owner");
  EXPECT_EQ(people["ownerEmail"], kOwner);
  const std::string mh = people["people"][0]["handle"];
  owner->ok("collab_set_role", {{"folderName", kFolder}, {"memberHandle", mh}, {"role", "commenter"}});
  EXPECT_EQ(cloud.requests_to("/v1/books/collab-book-1/shares/" + mh).back().method, "PATCH");
  EXPECT_EQ(owner->ok("collab_people", {{"folderName", kFolder}})["people"][0]["role"], "commenter");
  // The role here comes from the service, so it is the new "commenter". The member's collab_people
  // below still says "editor", the role in its local record, which collab_presence doesn't
  // rewrite. A member also gets empty lists of people and links.
  EXPECT_EQ(member->ok("collab_presence", {{"folderName", kFolder}, {"name", "Mia"}})["role"], "commenter");
  EXPECT_EQ(json::write_compact(member->ok("collab_people", {{"folderName", kFolder}})),
            R"({"links":[],"ownerEmail":"owner@example.com","people":[],"role":"editor"})");

  // A guest link: its address, its note without a secret, its key in the
  // keyring, and the same address in the list.
  std::string url = owner->ok("collab_guest_link_create",
                              {{"folderName", kFolder}, {"role", "viewer"}, {"label", "  Ed  "}, {"days", 14}});
  std::smatch m;
  // The first group is the token id, the second the link key after '#', a part of an address that
  // browsers don't send to the server. 43 characters of 6 bits hold 258 bits, enough for 32 bytes
  // without padding. The matches point into url, so it must stay unchanged while m is in use.
  ASSERT_TRUE(std::regex_match(url, m, std::regex("^" + cloud.url() + "/g/([a-z0-9]+)#([A-Za-z0-9_-]{43})$"))) << url;
  const std::string token_id = m[1];
  std::string file = slurp(record_file(*owner));
  // Looks for the key itself and, on the next line, for the field name "secret", so neither the
  // value nor an empty field may be left in the file.
  EXPECT_EQ(file.find(m[2].str()), std::string::npos);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  rec = Json::parse(file);
  ASSERT_EQ(rec["guestLinks"].size(), 1u);
  EXPECT_EQ(rec["guestLinks"][0]["label"], "Ed");
  EXPECT_EQ(rec["guestLinks"][0]["tokenId"], token_id);
  auto body = cloud.requests_to("/v1/books/collab-book-1/guest-links").back().json();
  EXPECT_EQ(body["label"], "Ed");
  EXPECT_EQ(body["days"], 14);
  // The keyring entry is filed under the local book id and the token id, and holds the same text
  // as the address.
  EXPECT_EQ(collab::link_keys::read(kBookId, token_id), m[2].str());
  people = owner->ok("collab_people", {{"folderName", kFolder}});
  ASSERT_EQ(people["links"].size(), 1u);
  // The record has no key, so this address is put together again from the note and the keyring.
  EXPECT_EQ(people["links"][0]["url"], url);
  // The guest copy opens with the key behind the address.
  {
    // A test-only path of the service that shows what it keeps for the book, including the wrapped
    // guest copies.
    Json kept = service("/_test/collab/book", {{"bookId", "collab-book-1"}});
    std::string key_text = m[2];
    // The address uses the URL form of base64. '-' and '_' are turned back into '+' and '/', and
    // one '=' brings the 43 characters to 44, a multiple of four, as the decoder needs.
    for (char& ch : key_text) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
    auto link_key = base64_decode(key_text + "=");
    ASSERT_TRUE(link_key);
    // The key in the address doesn't open the copy directly; guest_wrap_key turns it into the
    // wrapping key first. Unwrapping also needs the guest label and the book's id at the service,
    // "collab-book-1", to match what the copy was made with.
    auto wrap = cloud::crypto::guest_wrap_key(*link_key);
    auto copy = base64_decode(kept["guestCopies"][0]["wrappedBK"].get<std::string>());
    auto opened = cloud::crypto::unwrap_key(wrap.view(), *copy, collab::copy_ad(collab::kGuestCopyLabel, "collab-book-1"));
    EXPECT_TRUE(opened);
  }
  // The member can't make links; revoking drops the note and the key.
  EXPECT_EQ(err_of(member->call("collab_guest_link_create",
                                {{"folderName", kFolder}, {"role", "viewer"}, {"label", ""}, {"days", 7}})),
            "owner_only: Only the owner of the book can make links.");
  EXPECT_EQ(err_of(member->call("collab_invite", {{"folderName", kFolder}, {"email", "x@y.z"}, {"role", "viewer"}})),
            "owner_only: Only the owner of the book can invite people.");
  owner->ok("collab_guest_link_revoke", {{"folderName", kFolder}, {"tokenId", token_id}});
  EXPECT_EQ(Json::parse(slurp(record_file(*owner)))["guestLinks"], Json::array());
  EXPECT_FALSE(collab::link_keys::read(kBookId, token_id));
  EXPECT_EQ(owner->ok("collab_people", {{"folderName", kFolder}})["links"], Json::array());

  // The member leaves: the service forgets it, the record goes, the book stays.
  member->ok("collab_leave", {{"folderName", kFolder}});
  // Leaving removes the record alone. The folder stays, and the second collab_leave below fails
  // because without a record the book counts as not shared.
  EXPECT_FALSE(fs::exists(record_file(*member)));
  EXPECT_TRUE(fs::exists(member->app().library() / kFolder / "manifest.json"));
  EXPECT_EQ(owner->ok("collab_people", {{"folderName", kFolder}})["people"], Json::array());
  EXPECT_EQ(err_of(member->call("collab_leave", {{"folderName", kFolder}})), "not_shared: This book isn't shared yet.");
}

// Checks that refusals keep their code and message on the way from the service to the caller, and
// that a refused step leaves local state as it was.
TEST_F(Collab, ServiceRefusalsPassThroughAndMembersAreRemoved) {
  both_signed_in();
  owner->ok("collab_enable", {{"folderName", kFolder}});
  EXPECT_EQ(err_of(owner->call("collab_invite", {{"folderName", kFolder}, {"email", "nobody@example.com"}, {"role", "editor"}})),
            "no_account: There's no Vernaco Cloud account for that email.");
  EXPECT_EQ(err_of(owner->call("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "boss"}})),
            "bad_role: That role doesn't exist.");
  // Replaces the look-up with a reply that has no key. Scripts stay active until cleared, so each
  // case clears its own before the next one needs the real answer.
  cloud.script("GET", "/v1/users/lookup", answer("{}"));
  EXPECT_EQ(err_of(owner->call("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "editor"}})),
            "error: That person's public key is damaged.");
  cloud.clear_scripts();
  // 32 bytes without their padding.
  cloud.script("GET", "/v1/users/lookup", answer(R"({"pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})"));
  // A key that can't be decoded is a different error from a missing one: here the reply as a whole
  // counts as unreadable.
  EXPECT_EQ(err_of(owner->call("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "editor"}})),
            "error: Vernaco Cloud sent something unreadable.");
  cloud.clear_scripts();
  // An all-zero public key gives no shared secret.
  cloud.script("GET", "/v1/users/lookup", answer(R"({"pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})"));
  EXPECT_EQ(owner->call("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "editor"}}).value["code"],
            "crypto");
  cloud.clear_scripts();

  share_with_member("viewer");
  Json people = owner->ok("collab_people", {{"folderName", kFolder}});
  const std::string mh = people["people"][0]["handle"];
  // The handle is unknown but the caller is the owner, so the answer is about the person, not
  // about the right to change roles.
  EXPECT_EQ(err_of(owner->call("collab_set_role", {{"folderName", kFolder}, {"memberHandle", "nobody"}, {"role", "viewer"}})),
            "no_member: That person isn't in this book.");
  // A member's own attempt reaches the service and gets its refusal.
  EXPECT_EQ(err_of(member->call("collab_remove_member", {{"folderName", kFolder}, {"memberHandle", mh}})),
            "owner_only: Only the owner can do that.");
  owner->ok("collab_remove_member", {{"folderName", kFolder}, {"memberHandle", mh}});
  EXPECT_EQ(owner->ok("collab_people", {{"folderName", kFolder}})["people"], Json::array());

  // Guest-link refusals: no token id, and a role the service refuses.
  cloud.script("POST", "/v1/books/collab-book-1/guest-links", answer(R"({"expiresAt":5})"));
  // Without a token id there is no address to give out, so the call fails even though the service
  // answered. No note is kept either: further down, "t1" is the first and only one.
  EXPECT_EQ(err_of(owner->call("collab_guest_link_create",
                               {{"folderName", kFolder}, {"role", "viewer"}, {"label", "x"}, {"days", 7}})),
            "error: Vernaco Cloud didn't make the link.");
  cloud.clear_scripts();
  // "cowriter" is a role a member can have, but not a guest link.
  EXPECT_EQ(err_of(owner->call("collab_guest_link_create",
                               {{"folderName", kFolder}, {"role", "cowriter"}, {"label", "x"}, {"days", 7}})),
            "bad_role: Guest links are for editors, commenters and viewers.");
  // Days that are not a whole non-negative number fail in decoding.
  Reply neg = owner->call("collab_guest_link_create",
                          {{"folderName", kFolder}, {"role", "viewer"}, {"label", "x"}, {"days", -1}});
  EXPECT_FALSE(neg.ok);
  // Commands that refuse reply with an object holding a code; a plain string means the arguments
  // were rejected before the command ran.
  EXPECT_TRUE(neg.value.is_string());
  // expiresAt as text is kept as 0.
  cloud.script("POST", "/v1/books/collab-book-1/guest-links", answer(R"({"tokenId":"t1","expiresAt":"soon"})"));
  // The service's answer is scripted, so "t1" exists only in the owner's record and keyring. The
  // revoke below relies on that to get a real "no_link" from the service.
  owner->ok("collab_guest_link_create", {{"folderName", kFolder}, {"role", "viewer"}, {"label", "x"}, {"days", 7}});
  cloud.clear_scripts();
  EXPECT_EQ(Json::parse(slurp(record_file(*owner)))["guestLinks"][0]["expiresAt"], 0);
  // A failed revoke keeps the note and its key.
  EXPECT_EQ(err_of(owner->call("collab_guest_link_revoke", {{"folderName", kFolder}, {"tokenId", "t1"}})),
            "no_link: That link doesn't exist.");
  // The note and the key may go only after the service has confirmed; otherwise a link that might
  // still work would vanish from the owner's list.
  EXPECT_EQ(Json::parse(slurp(record_file(*owner)))["guestLinks"].size(), 1u);
  EXPECT_TRUE(collab::link_keys::read(kBookId, "t1"));
}

// Covers the books that can't be shared: never enabled, not in the library, received as a file, or
// carrying an id that can't name a record file.
TEST_F(Collab, SharingRefusals) {
  sign_up(*owner, kOwner);
  EXPECT_EQ(err_of(owner->call("collab_people", {{"folderName", kFolder}})), "not_shared: This book isn't shared yet.");
  // Only the "error: " prefix, seven characters, is compared, so the test doesn't depend on the
  // rest of the message.
  EXPECT_EQ(err_of(owner->call("collab_enable", {{"folderName", "Missing.tamsuproj"}})).substr(0, 7), "error: ");
  // A book received as an exchange package can't be shared online.
  auto data = owner->app().home() / ".local/share/com.pelvo.tamsu-revaro";
  spit(data / "exchange/x1.json",
       R"({"exchangeId":"x1","bookId":"book-1","role":"editor","partnerRole":"owner","partnerName":"Olive","round":1,"lastAt":null,"base":{},"baseText":{},"seen":[]})");
  EXPECT_EQ(err_of(owner->call("collab_enable", {{"folderName", kFolder}})),
            "shared_as_files: This book was sent to you as a file, so only its owner can share it online.");
  // One this user sent as owner can.
  spit(data / "exchange/x1.json",
       R"({"exchangeId":"x1","bookId":"book-1","role":"owner","partnerRole":"editor","partnerName":"Olive","round":1,"lastAt":null,"base":{},"baseText":{},"seen":[]})");
  // The same exchange file now says "owner" for this user; that role alone decides whether the
  // book may go online.
  owner->ok("collab_enable", {{"folderName", kFolder}});

  // An empty id, and ids that may not name a file: refused, nothing written,
  // nothing sent.
  cloud.clear_log();
  for (const char* id : {"", "../../escape", "a/b", "x\\y", "with space"}) {
    // The id comes from the manifest and becomes the name of the record file, so it is checked
    // before it is used in a path. Each round overwrites the same folder with the next id.
    auto m = sample_manifest(id, "Odd");
    write_book(owner->app(), "Odd.tamsuproj", m);
    std::string e = err_of(owner->call("collab_enable", {{"folderName", "Odd.tamsuproj"}}));
    if (std::string(id).empty()) EXPECT_EQ(e, "error: This book has no id, so it can't be shared online.");
    else EXPECT_EQ(e, "error: That isn't a shared book.") << id;
  }
  // Made up of letters alone, so it is the length of 129 that gets this id refused.
  auto long_id = sample_manifest(std::string(129, 'a'), "Long");
  write_book(owner->app(), "Long.tamsuproj", long_id);
  EXPECT_EQ(err_of(owner->call("collab_enable", {{"folderName", "Long.tamsuproj"}})), "error: That isn't a shared book.");
  EXPECT_TRUE(cloud.log().empty());
  // Where "../../escape" would land if it were joined unchecked: two steps up from
  // com.pelvo.tamsu-revaro/collab is .local/share.
  EXPECT_FALSE(fs::exists(owner->app().home() / ".local/share/escape.json"));
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(data / "collab")) files += e.is_regular_file();
  // The one file is book-1.json from the successful enable above; none of the refused ids left a
  // record.
  EXPECT_EQ(files, 1u);
  // A record file named ".json" never makes a book without id shared.
  spit(data / "collab/.json", slurp(data / "collab/book-1.json"));
  // An empty id plus the ".json" suffix would give exactly the file just written, a complete and
  // valid record. The book is written again because the loop left it with another id.
  write_book(owner->app(), "Odd.tamsuproj", sample_manifest("", "Odd"));
  EXPECT_EQ(owner->ok("collab_info", {{"folderName", "Odd.tamsuproj"}})["shared"], false);
}

// Edits the record on disk between commands. This works because the commands pick up the file as
// it is at that moment, with no restart in between.
TEST_F(Collab, RecordRulesAndLegacySecret) {
  sign_up(*owner, kOwner);
  owner->ok("collab_enable", {{"folderName", kFolder}});
  auto file = record_file(*owner);
  Json rec = Json::parse(slurp(file));
  const std::string base_rec = rec.dump();
  // Missing role or base: not shared. Trailing text: not shared.
  for (const char* drop : {"role", "base"}) {
    // A fresh copy each round, so only one key is missing at a time.
    Json r = rec;
    r.erase(drop);
    spit(file, r.dump(2));
    EXPECT_EQ(err_of(owner->call("collab_people", {{"folderName", kFolder}})), "not_shared: This book isn't shared yet.");
  }
  // The record at the front is complete; the extra text alone makes the whole file invalid.
  spit(file, rec.dump(2) + " {}");
  EXPECT_EQ(owner->ok("collab_info", {{"folderName", kFolder}})["shared"], false);

  // A record from an older version: no optional keys, an unknown key, and a
  // note that still carries its link key in the file.
  Json old = rec;
  old.erase("lastSnapshot");
  old.erase("lastSyncedAt");
  old["future"] = 1;
  // As long as the key text in a real address, 43 characters, and easy to search for in the saved
  // file.
  const std::string secret(43, 'Q');
  old["guestLinks"] = Json::array({Json{{"tokenId", "old1"}, {"role", "viewer"}, {"label", "L"}, {"expiresAt", 9},
                                        {"secret", secret}, {"extra", true}}});
  old["base"] = Json{{"scenes/a.json", "3"}, {"comments.json", "2"}, {"book.json", "1"}};
  spit(file, old.dump(2));
  // The owner's list shows the link's address from the older note.
  cloud.script("GET", "/v1/books/collab-book-1/shares",
               answer(R"({"people":[],"links":[{"tokenId":"old1"},{"tokenId":"elsewhere"}]})"));
  Json people = owner->ok("collab_people", {{"folderName", kFolder}});
  // At this point the key is still in the note, so the address is built from there.
  EXPECT_EQ(people["links"][0]["url"], cloud.url() + "/g/old1#" + secret);
  // This computer has neither a note nor a key for that link, so the entry is passed on without an
  // address.
  EXPECT_FALSE(people["links"][1].contains("url"));
  // The next save moves the key to the keyring and drops the unknown keys.
  cloud.script("POST", "/v1/books/collab-book-1/guest-links", answer(R"({"tokenId":"new1","expiresAt":-4})"));
  // Making a link is just a way to have the record saved; the checks below look at what the save
  // did to the older content.
  owner->ok("collab_guest_link_create", {{"folderName", kFolder}, {"role", "viewer"}, {"label", ""}, {"days", 7}});
  std::string text = slurp(file);
  EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  Json saved = Json::parse(text);
  // Keys missing from the older record are written back as null instead of being left out.
  EXPECT_TRUE(saved["lastSnapshot"].is_null() && saved["lastSyncedAt"].is_null());
  // The new note comes after the old one. A negative number is kept as it is, unlike text, which
  // is stored as 0.
  EXPECT_EQ(saved["guestLinks"][1]["expiresAt"], -4);
  // Compares positions in the raw text, since the parsed Json would no longer show the order used
  // in the file. The base is saved sorted by key.
  EXPECT_LT(text.find("\"book.json\""), text.find("\"comments.json\""));
  EXPECT_LT(text.find("\"comments.json\""), text.find("\"scenes/a.json\""));
  EXPECT_EQ(collab::link_keys::read(kBookId, "old1"), secret);
  people = owner->ok("collab_people", {{"folderName", kFolder}});
  // The same address as before, although the note has lost its key: it now comes from the keyring.
  // The scripted list of links is still active here.
  EXPECT_EQ(people["links"][0]["url"], cloud.url() + "/g/old1#" + secret);
  cloud.clear_scripts();

  // The owner leaves: nothing is sent, the record and every link key go.
  cloud.clear_log();
  owner->ok("collab_leave", {{"folderName", kFolder}});
  // Unlike a member, whose departure the service must record, the owner only drops local state.
  EXPECT_TRUE(cloud.log().empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(collab::link_keys::read(kBookId, "old1"));
  EXPECT_FALSE(collab::link_keys::read(kBookId, "new1"));
}

// Each call adds a note to the same record file. If two calls read the file before either wrote
// it, one note would be lost, so all six must be there at the end.
TEST_F(Collab, GuestLinksMadeAtOnceAreAllKept) {
  sign_up(*owner, kOwner);
  owner->ok("collab_enable", {{"folderName", kFolder}});
  std::vector<std::thread> ts;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves. The index is captured by value because the loop goes on changing it.
  std::vector<Reply> replies(6);
  for (int i = 0; i < 6; ++i)
    ts.emplace_back([&, i] {
      replies[i] = owner->call("collab_guest_link_create",
                               {{"folderName", kFolder}, {"role", "viewer"}, {"label", std::to_string(i)}, {"days", 7}});
    });
  for (auto& t : ts) t.join();
  for (auto& r : replies) EXPECT_TRUE(r.ok) << r.err_text();
  Json rec = Json::parse(slurp(record_file(*owner)));
  EXPECT_EQ(rec["guestLinks"].size(), 6u);
  for (auto& l : owner->ok("collab_people", {{"folderName", kFolder}})["links"]) EXPECT_TRUE(l.contains("url"));
}

// Covers what a member sends and how replies with missing or odd fields are read, then how values
// from the record and the arguments are placed in request paths.
TEST_F(Collab, PresenceAndPathsAreEncoded) {
  both_signed_in();
  share_with_member("editor");
  Json p = member->ok("collab_presence", {{"folderName", kFolder}, {"sceneId", "s1"}, {"name", "Mia"}});
  EXPECT_EQ(p, Json::parse(
                   R"({"role":"editor","behind":false,"head":null,"granted":true,"locks":[{"holderName":"Mia","mine":true,"sceneId":"s1"}]})"));
  collab::Presence order;
  order.role = cloud::shared::MemberRole::of("viewer");
  EXPECT_EQ(json::to_compact(order), R"({"role":"viewer","behind":false,"head":null,"granted":true,"locks":null})");
  auto sent = cloud.log().back();
  // The body holds the name and scene alone; the role is not something the member reports.
  EXPECT_EQ(sent.body, R"({"name":"Mia","sceneId":"s1"})");
  member->ok("collab_presence", {{"folderName", kFolder}, {"sceneId", nullptr}, {"name", "Mia"}});
  // A null scene is sent as null, not left out.
  EXPECT_EQ(cloud.log().back().body, R"({"name":"Mia","sceneId":null})");

  // The member reaches the book under the owner's handle, so the path is built from the record. It
  // must match the request exactly for the scripts below to apply.
  const std::string path = "/v1/shared/" + Json::parse(slurp(record_file(*member)))["ownerHandle"].get<std::string>() +
                           "/books/collab-book-1/presence";
  // Edge answers of the service.
  cloud.script("POST", path, answer("{}"));
  // Every default at once: the role from the local record, nothing behind, access granted, and
  // null for locks, where a list with no entries would be [].
  EXPECT_EQ(member->ok("collab_presence", {{"folderName", kFolder}, {"name", "Mia"}}),
            Json::parse(R"({"role":"editor","behind":false,"head":null,"granted":true,"locks":null})"));
  Json rec = Json::parse(slurp(record_file(*member)));
  // Gives the member a last snapshot, so the replies below have something to compare their head
  // with.
  rec["lastSnapshot"] = "snap-1";
  spit(record_file(*member), rec.dump(2));
  cloud.clear_scripts();
  cloud.script("POST", path, answer(R"({"head":"snap-1","granted":"false","role":7})"));
  // The head equals lastSnapshot, so the copy is not behind. Fields of the wrong type are ignored:
  // the text "false" doesn't withdraw access, and the role 7 falls back to the record's "editor".
  EXPECT_EQ(member->ok("collab_presence", {{"folderName", kFolder}, {"name", "Mia"}}),
            Json::parse(R"({"role":"editor","behind":false,"head":"snap-1","granted":true,"locks":null})"));
  cloud.clear_scripts();
  cloud.script("POST", path, answer(R"({"head":12,"granted":false})"));
  Json q = member->ok("collab_presence", {{"folderName", kFolder}, {"name", "Mia"}});
  // Any head other than the stored "snap-1" means behind, even a number. This time granted is a
  // real boolean and counts.
  EXPECT_EQ(q["behind"], true);
  EXPECT_EQ(q["granted"], false);
  cloud.clear_scripts();

  // Handles, ids and tokens are percent-encoded in paths; look-ups too.
  rec["ownerHandle"] = "a/b c";
  rec["collabId"] = "collab-x?y";
  spit(record_file(*member), rec.dump(2));
  (void)member->call("collab_presence", {{"folderName", kFolder}, {"name", "Mia"}});
  // '/', a space and '?' become %2F, %20 and %3F, so a value from the record stays one path
  // segment and can't start a query. The results of these calls don't matter, only the address
  // that was requested.
  EXPECT_EQ(cloud.log().back().target, "/v1/shared/a%2Fb%20c/books/collab-x%3Fy/presence");
  (void)member->call("collab_guest_link_revoke", {{"folderName", kFolder}, {"tokenId", "../t"}});
  // The dots stay but the slash is encoded, so "../t" remains a single segment under guest-links.
  EXPECT_EQ(cloud.log().back().target, "/v1/books/collab-x%3Fy/guest-links/..%2Ft");
  (void)member->call("collab_set_role", {{"folderName", kFolder}, {"memberHandle", "m/1"}, {"role", "viewer"}});
  EXPECT_EQ(cloud.log().back().target, "/v1/books/collab-x%3Fy/shares/m%2F1");
  // '@' and the marks - . _ ~ pass unchanged. 'é' is two bytes in UTF-8, and each is encoded by
  // itself as %C3%A9.
  EXPECT_EQ(collab::urlencode("a+b c@x.y-_~%é"), "a%2Bb%20c@x.y-_~%25%C3%A9");

  // Offline: leaving keeps the record.
  ::setenv("VERNACO_CLOUD_URL", ("http://127.0.0.1:" + std::to_string(CloudService::closed_port())).c_str(), 1);
  EXPECT_EQ(member->call("collab_leave", {{"folderName", kFolder}}).value["code"], "offline");
  // The service hasn't heard that the member left, so the record has to stay for another try.
  EXPECT_TRUE(fs::exists(record_file(*member)));
}

// Takes the member through declining an invitation, then through losing a book because the owner
// stopped sharing it, which is the one case where collab_delete_removed may delete a folder.
TEST_F(Collab, InvitationsDeclineAndRemovedBooks) {
  both_signed_in();
  owner->ok("collab_enable", {{"folderName", kFolder}});
  owner->ok("collab_invite", {{"folderName", kFolder}, {"email", kMember}, {"role", "viewer"}});
  Json inv = member->ok("collab_invites");
  member->ok("collab_decline", {{"ownerHandle", inv[0]["ownerHandle"]}, {"bookId", inv[0]["bookId"]}});
  EXPECT_EQ(cloud.log().back().body,
            json::write_compact(Json{{"bookId", inv[0]["bookId"]}, {"ownerHandle", inv[0]["ownerHandle"]}}));
  EXPECT_EQ(member->ok("collab_invites"), Json::array());
  EXPECT_EQ(err_of(member->call("collab_decline", {{"ownerHandle", ""}, {"bookId", ""}})),
            "no_invite: That invitation is no longer there.");
  // Whatever the list is, it passes unchanged.
  cloud.script("GET", "/v1/invites", answer(R"("just text")"));
  EXPECT_EQ(member->ok("collab_invites"), "just text");
  cloud.clear_scripts();

  share_with_member("viewer");
  EXPECT_EQ(member->ok("collab_removed_books"), Json::array());
  // Deleting is refused while access lasts, for the member and the owner alike. A book without a
  // record, further down, gets a different refusal.
  EXPECT_EQ(err_of(member->call("collab_delete_removed", {{"folderName", kFolder}})),
            "still_shared: You still have access to that book.");
  EXPECT_EQ(err_of(owner->call("collab_delete_removed", {{"folderName", kFolder}})),
            "still_shared: You still have access to that book.");
  write_book(member->app(), "Plain.tamsuproj", sample_manifest("plain-1", "Plain"));
  EXPECT_EQ(err_of(member->call("collab_delete_removed", {{"folderName", "Plain.tamsuproj"}})),
            "not_shared: That book isn't a shared one.");

  // A guest-link key kept for the book on this device goes with it.
  ASSERT_TRUE(collab::link_keys::write(kBookId, "tok9", "k"));
  // The owner stops sharing: the copy is listed, then deleted.
  service("/_test/collab/end", {{"bookId", "collab-book-1"}});
  // Each entry is a pair of folder name and book title. The owner's own copy is not listed,
  // although sharing has ended for that book too.
  EXPECT_EQ(json::write_compact(member->ok("collab_removed_books")), R"([["Book.tamsuproj","Book"]])");
  EXPECT_EQ(owner->ok("collab_removed_books"), Json::array());
  member->ok("collab_delete_removed", {{"folderName", kFolder}});
  // Unlike collab_leave, this removes the book folder together with the record.
  EXPECT_FALSE(fs::exists(member->app().library() / kFolder));
  EXPECT_FALSE(fs::exists(record_file(*member)));
  EXPECT_FALSE(collab::link_keys::read(kBookId, "tok9"));
  EXPECT_EQ(member->ok("collab_removed_books"), Json::array());

  // Marks on the shared list: prefix rules and a replaced value.
  cloud.script("GET", "/v1/shared",
               answer(R"({"books":[{"bookId":"collab-plain-1","onThisComputer":"x"},{"bookId":"plain-1"},{"bookId":"collab-"},null,{}],"more":1})"));
  Json marked = member->ok("collab_shared_books");
  EXPECT_EQ(marked["more"], 1);
  // Plain.tamsuproj with the id "plain-1" is still in this library but has no record, so a
  // matching id is not enough. The "x" sent by the service is overwritten, not trusted.
  EXPECT_EQ(marked["books"][0]["onThisComputer"], false);
  // An id without the "collab-" prefix matches no local book.
  EXPECT_EQ(marked["books"][1]["onThisComputer"], false);
  // Index 3 is the null entry: it turns into an object that holds just the mark.
  EXPECT_EQ(marked["books"][3], Json({{"onThisComputer", false}}));
  cloud.clear_scripts();
  // Offline: the shared list fails, the removed list is empty.
  ::setenv("VERNACO_CLOUD_URL", ("http://127.0.0.1:" + std::to_string(CloudService::closed_port())).c_str(), 1);
  EXPECT_EQ(member->call("collab_shared_books").value["code"], "offline");
  // Without the service there is no telling which books were withdrawn, so none is offered for
  // deletion.
  EXPECT_EQ(member->ok("collab_removed_books"), Json::array());
}

// Runs the commands in a separate start of the program on the member's HOME, so the record and the
// session must both survive outside the harness that made them.
TEST_F(Collab, TheHarnessProgramReachesTheMembershipCommands) {
  both_signed_in();
  share_with_member("commenter");
  // The member's HOME through the harness program: a restart that recalls
  // the session from the keyring.
  const auto lines = run_invoke(member->app(),
                                "{\"cmd\":\"collab_info\",\"args\":{\"folderName\":\"Book.tamsuproj\"}}\n"
                                "{\"cmd\":\"collab_presence\",\"args\":{\"folderName\":\"Book.tamsuproj\",\"name\":\"Mia\"}}\n"
                                "{\"cmd\":\"collab_shared_books\",\"args\":{}}\n");
  // One reply per request line; an assert, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 3u);
  const std::string &l1 = lines[0], &l2 = lines[1], &l3 = lines[2];
  EXPECT_EQ(l1, R"({"ok":{"shared":true,"role":"commenter","isOwner":false,"ownerEmail":"owner@example.com","lastSyncedAt":null,"mode":"cloud"}})");
  // The real service sends a list of locks with nothing in it, hence [] here and not the null of a
  // reply without locks.
  EXPECT_EQ(l2, R"({"ok":{"role":"commenter","behind":false,"head":null,"granted":true,"locks":[]}})");
  // Only the mark is looked for, since the rest of the entry is the service's own data. It also
  // shows that the recalled session was accepted.
  EXPECT_NE(l3.find("\"onThisComputer\":true"), std::string::npos) << l3;
}

}  // namespace

}  // namespace collab_test
