// find_login and password_gen over a signed-in list of 10,000 sites, 1% of
// whose urls match the pattern: the command alone, the whole /js_request
// (opening, command, sealing) and the RSA opening alone, so that the share
// spent outside RSA can be read off.
#include <benchmark/benchmark.h>

#include <string>

#include "common/json.h"
#include "crypt/message.h"
#include "crypt/service_key.h"
#include "requests/command.h"
#include "requests/dispatcher.h"
#include "requests/site_commands.h"
#include "store/site_list.h"

namespace {

using gridkey::Json;
namespace crypt = gridkey::crypt;
namespace requests = gridkey::requests;

constexpr int kSites = 10000;
// Every site whose index is divisible by 100 gets "-shop" in its host: sites 0, 100, …, 9900, so
// 100 of the 10,000.
constexpr int kMatchEvery = 100;  // 1% of the urls hold "shop"

// The records go through SiteListBuilder member by member, as a sign-in's opened list would,
// rather than by opening a sealed store.
requests::Session signed_in_session() {
    Json sites = Json::array();
    for (int i = 0; i < kSites; ++i) {
        const std::string id = "site-" + std::to_string(i);
        const std::string host = i % kMatchEvery == 0 ? id + "-shop" : id;
        sites.push_back({{"uid", id}, {"url", "https://" + host + ".example.com/login"},
                         {"email", id + "@mail.example"}, {"phone", "+1 555 0100"}, {"username", "user-" + id},
                         {"salt", "salt-" + id}, {"complexity", 1 + i % 3}, {"passLength", 20}, {"pass", "0"},
                         {"passLengthOld", 20}, {"complexityOld", 1}, {"passOld", "0"}, {"saltOld", ""}});
    }
    // The opened list as a sign-in leaves it in the session.
    gridkey::store::SiteListBuilder list;
    for (const Json& site : sites) {
        list.begin_record();
        for (const auto& [name, value] : site.items())
            list.add_member(name, gridkey::json_text(Json(name)), gridkey::json_text(value));
        list.end_record();
    }
    // The session starts from the signed-out one, so every field not set below keeps its
    // signed-out value.
    requests::Session session = requests::signed_out_session();
    session.logged_in = true;
    session.sites = std::move(list).finish();
    session.secrets = {"bench-hash-one", "bench-hash-two", std::string(128, 'a')};
    session.extension_ver = 1;
    session.user_id = "bench";
    return session;
}

// The service key opens the requests, and the client key's public text travels in each envelope as
// pub_key.
struct Fixture {
    requests::Session session = signed_in_session();
    crypt::PkeyPtr service_key = crypt::generate_service_key();
    crypt::PkeyPtr client_key = crypt::generate_service_key();
    std::string service_pem = crypt::public_key_text(service_key.get());
    std::string client_pem = crypt::public_key_text(client_key.get());
};

Fixture& fixture() {
    // A function-local static is built once, on first use. That first use comes before each timed
    // loop, so key generation and building the list are never timed.
    static Fixture shared;
    return shared;
}

Json byte_object(const crypt::Bytes& bytes) {
    Json object = Json::object();
    // Each byte goes under its decimal index: {0x10, 0x20} becomes {"0":16,"1":32}.
    for (std::size_t i = 0; i < bytes.size(); ++i) object[std::to_string(i)] = bytes[i];
    return object;
}

crypt::SealedMessage sealed_request(const Json& request) {
    const std::string text = gridkey::json_text(request);
    return crypt::seal_message(fixture().service_pem,
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The request-target the extension sends: only '"' and ' ' escaped.
std::string target_for(const Json& request) {
    const crypt::SealedMessage sealed = sealed_request(request);
    const Json envelope = {{"iv", byte_object(sealed.iv)}, {"key", byte_object(sealed.key)},
                           {"message", byte_object(sealed.message)}, {"pub_key", fixture().client_pem}};
    std::string target = "/js_request?";
    // Only '"' and ' ' are turned into %22 and %20; every other character, braces included, is
    // copied unchanged.
    for (const char c : gridkey::json_text(envelope)) target += c == '"' ? "%22" : c == ' ' ? "%20" : std::string(1, c);
    return target;
}

const Json kFindLogin = {{"header", "find_login"}, {"body", "shop"}};
const Json kPasswordGenMiddle = {{"header", "password_gen"}, {"body", "site-5000"}};
const Json kPasswordGenLast = {{"header", "password_gen"}, {"body", "site-9999"}};

void run_command(benchmark::State& state, requests::CommandHandler handler, const Json& request) {
    requests::Session& session = fixture().session;
    for (auto _ : state) {
        // A fresh response and context are made in each iteration, so no answer carries over from
        // the last run.
        std::string response = "fail";
        requests::CommandContext context{request, session, response};
        handler(context);
        benchmark::DoNotOptimize(response);
    }
}

void run_request(benchmark::State& state, const Json& request) {
    // The target is sealed once, outside the loop, so each timed iteration covers the opening, the
    // command and the sealing of the answer, but not the client's sealing.
    const std::string target = target_for(request);
    for (auto _ : state) {
        auto answer = requests::handle_js_request(target, fixture().service_key.get(), fixture().session);
        if (!answer) state.SkipWithError("the request was abandoned");
        benchmark::DoNotOptimize(answer);
    }
}

void FindLoginCommand(benchmark::State& state) { run_command(state, requests::run_find_login, kFindLogin); }
// site-5000 and site-9999 lie at the middle and the end of the list, showing how the uid's
// position affects the cost of the lookup.
void PasswordGenCommandMiddle(benchmark::State& state) {
    run_command(state, requests::run_password_gen, kPasswordGenMiddle);
}
void PasswordGenCommandLast(benchmark::State& state) { run_command(state, requests::run_password_gen, kPasswordGenLast); }
void FindLoginRequest(benchmark::State& state) { run_request(state, kFindLogin); }
void PasswordGenRequestMiddle(benchmark::State& state) { run_request(state, kPasswordGenMiddle); }

// The RSA-OAEP opening of the AES key (plus the short AES-CBC text): the
// part of every request that does not depend on the command.
void OpenRequestOnly(benchmark::State& state) {
    // One sealed message is reused, so only the opening itself is timed.
    const crypt::SealedMessage sealed = sealed_request(kFindLogin);
    for (auto _ : state)
        benchmark::DoNotOptimize(crypt::open_message(fixture().service_key.get(), sealed.key, sealed.iv, sealed.message));
}

// Microseconds, because these calls are far shorter than a sign-in.
BENCHMARK(FindLoginCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(PasswordGenCommandMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(PasswordGenCommandLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindLoginRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(PasswordGenRequestMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenRequestOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
