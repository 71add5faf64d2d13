#include "discovery.h"

#include <net/if.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/avahi/qt_avahi_poll.h"

namespace deskling::device {

bool BrowseCriteria::matches(const FoundService& service) const {
    if (hostID) return service.hostID == hostID;  // the name may have moved after a clash
    if (serviceName) return service.name == *serviceName;
    return true;
}

std::string BrowseCriteria::describe() const {
    if (hostID) return " with host ID " + *hostID;
    if (serviceName) return " named \"" + *serviceName + "\"";
    return "";
}

namespace {

std::optional<std::string> txtValue(AvahiStringList* txt, const char* wanted) {
    AvahiStringList* entry = avahi_string_list_find(txt, wanted);
    if (!entry) return std::nullopt;
    char* key = nullptr;
    char* value = nullptr;
    std::size_t size = 0;
    if (avahi_string_list_get_pair(entry, &key, &value, &size) < 0) return std::nullopt;
    std::optional<std::string> result;
    if (value) result = std::string(value, size);
    avahi_free(key);
    avahi_free(value);
    return result;
}

std::string addressText(const AvahiAddress& address, AvahiIfIndex interface) {
    char buffer[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(buffer, sizeof buffer, &address);
    std::string text = buffer;
    // A link-local IPv6 address is only reachable through the interface it was seen on.
    const bool linkLocal = address.proto == AVAHI_PROTO_INET6 &&
                           address.data.ipv6.address[0] == 0xFE &&
                           (address.data.ipv6.address[1] & 0xC0) == 0x80;
    char name[IF_NAMESIZE] = {};
    if (linkLocal && interface >= 0 && if_indextoname(static_cast<unsigned>(interface), name)) {
        text += std::string("%") + name;
    }
    return text;
}

}  // namespace

class ServiceBrowser::State {
public:
    State(BrowseCriteria criteria, double timeoutSeconds, platform::MainQueue& queue)
        : criteria_(std::move(criteria)), timeoutSeconds_(timeoutSeconds), queue_(queue) {}

    ~State() {
        *alive_ = false;
        if (timeout_) timeout_->cancel();
        if (client_) avahi_client_free(client_);  // frees the browser and resolvers too
    }

    void start(Completion completion) {
        completion_ = std::move(completion);
        timeout_ = queue_.postAfter(timeoutSeconds_, [this, alive = alive_] {
            if (*alive) timedOut();
        });
        int error = 0;
        // Without NO_FAIL a missing daemon is an error now rather than a wait.
        client_ = avahi_client_new(poll_.get(), static_cast<AvahiClientFlags>(0),
                                   &State::clientChanged, this, &error);
        if (!client_) {
            fail(std::string("cannot browse for hosts: ") + avahi_strerror(error));
            return;
        }
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             serviceType, nullptr, static_cast<AvahiLookupFlags>(0),
                                             &State::browsed, this);
        if (!browser_) {
            fail(std::string("cannot browse for hosts: ") +
                 avahi_strerror(avahi_client_errno(client_)));
        }
    }

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        if (state == AVAHI_CLIENT_FAILURE) {
            self->fail(std::string("browsing for hosts failed: ") +
                       avahi_strerror(avahi_client_errno(client)));
        }
    }

    static void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                        AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                        const char* type, const char* domain, AvahiLookupResultFlags,
                        void* userdata) {
        auto* self = static_cast<State*>(userdata);
        if (self->finished_) return;
        switch (event) {
            case AVAHI_BROWSER_NEW:
                // A resolver the daemon refuses is one service fewer, not the end of browsing.
                if (auto* resolver = avahi_service_resolver_new(
                        avahi_service_browser_get_client(browser), interface, protocol, name, type,
                        domain, AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0),
                        &State::resolved, self)) {
                    self->resolvers_.insert(resolver);
                }
                break;
            case AVAHI_BROWSER_REMOVE:
                std::erase_if(self->found_,
                              [name](const FoundService& service) { return service.name == name; });
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
                self->allForNow_ = true;
                break;
            case AVAHI_BROWSER_FAILURE:
                self->fail(std::string("browsing for hosts failed: ") +
                           avahi_strerror(avahi_client_errno(self->client_)));
                return;
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                break;
        }
        self->decide();
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char* name, const char*, const char*,
                         const char* hostName, const AvahiAddress* address, std::uint16_t port,
                         AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        self->resolvers_.erase(resolver);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            self->found_.push_back(FoundService{name, txtValue(txt, "id"), hostName ? hostName : "",
                                                addressText(*address, interface), port});
        }
        avahi_service_resolver_free(resolver);
        if (!self->finished_) self->decide();
    }

    // Settles as soon as the answer is certain: a match for the criteria, or, when any service
    // will do, the daemon's first complete answer naming exactly one service.
    void decide() {
        if (finished_) return;
        if (!criteria_.picksAny()) {
            const auto match = std::find_if(found_.begin(), found_.end(),
                                            [this](const auto& s) { return criteria_.matches(s); });
            if (match != found_.end()) finish(*match);
            return;
        }
        if (!allForNow_ || !resolvers_.empty()) return;
        const auto names = serviceNames();
        if (names.size() == 1) {
            finish(found_.front());
        } else if (names.size() > 1) {
            ambiguous(names);
        }
        // None yet: a host may still appear before the timeout.
    }

    void timedOut() {
        if (finished_) return;
        const auto names = serviceNames();
        if (criteria_.picksAny() && names.size() == 1) {
            finish(found_.front());
        } else if (criteria_.picksAny() && names.size() > 1) {
            ambiguous(names);
        } else {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds_);
            fail(std::string("no ") + serviceType + " service" + criteria_.describe() +
                 " was found within " + seconds + " s");
        }
    }

    std::set<std::string> serviceNames() const {
        std::set<std::string> names;
        for (const auto& service : found_) names.insert(service.name);
        return names;
    }

    void ambiguous(const std::set<std::string>& names) {
        std::string list;
        for (const auto& name : names) {
            const auto service = std::find_if(found_.begin(), found_.end(),
                                              [&name](const auto& s) { return s.name == name; });
            list += (list.empty() ? "\"" : ", \"") + name + "\" (host ID " +
                    service->hostID.value_or("none") + ")";
        }
        finish(Outcome{ExitStatus::usage, "several hosts found: " + list +
                                              "; pick one with --host-id or --service-name"});
    }

    void fail(std::string message) {
        finish(Outcome{ExitStatus::connectFailed, std::move(message)});
    }

    void finish(std::variant<FoundService, Outcome> result) {
        if (finished_) return;
        finished_ = true;
        if (timeout_) timeout_->cancel();
        queue_.post([this, alive = alive_, result = std::move(result)] {
            if (!*alive) return;
            auto completion = std::move(completion_);
            completion(result);
        });
    }

    BrowseCriteria criteria_;
    double timeoutSeconds_;
    platform::MainQueue& queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Completion completion_;
    std::shared_ptr<platform::WorkItem> timeout_;
    platform::QtAvahiPoll poll_;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::set<AvahiServiceResolver*> resolvers_;
    std::vector<FoundService> found_;
    bool allForNow_ = false;
    bool finished_ = false;
};

ServiceBrowser::ServiceBrowser(BrowseCriteria criteria, double timeoutSeconds,
                               platform::MainQueue& queue)
    : state_(std::make_unique<State>(std::move(criteria), timeoutSeconds, queue)) {}

ServiceBrowser::~ServiceBrowser() = default;

void ServiceBrowser::start(Completion completion) { state_->start(std::move(completion)); }

}  // namespace deskling::device
