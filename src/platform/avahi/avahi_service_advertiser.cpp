#include "platform/avahi/avahi_service_advertiser.h"

#include "platform/avahi/qt_avahi_poll.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

namespace deskling::platform {
namespace {

Q_LOGGING_CATEGORY(advertisementLog, "deskling.advertisement")

// Seconds between attempts while the system bus itself is unreachable (a missing daemon on a
// live bus is awaited by Avahi without polling).
constexpr int reconnectDelayMs = 5000;

// DNS-SD labels hold at most 63 bytes; cut at a UTF-8 character boundary.
std::string fitServiceName(std::string name) {
    constexpr std::size_t limit = 63;
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
    return name;
}

class AvahiRegistration final : public ServiceRegistration {
public:
    AvahiRegistration(std::shared_ptr<QtAvahiPoll> poll, const ServiceDescription& service,
                      std::uint16_t port, ServiceAdvertiser::RegistrationHandler handler)
        : poll_(std::move(poll)),
          name_(fitServiceName(service.name)),
          service_(service),
          port_(port),
          handler_(std::move(handler)) {
        for (const auto& [key, value] : service_.txtRecord) {
            txt_ = avahi_string_list_add_pair(txt_, key.c_str(), value.c_str());
        }
        connect();
    }

    ~AvahiRegistration() override {
        destroying_ = true;
        if (client_)
            avahi_client_free(client_);  // also frees the entry group, withdrawing the service
        avahi_string_list_free(txt_);
    }

private:
    void connect() {
        int error = 0;
        // NO_FAIL: with the bus up but no daemon, the client waits for one and reports RUNNING.
        AvahiClient* client = avahi_client_new(poll_->get(), AVAHI_CLIENT_NO_FAIL,
                                               &AvahiRegistration::clientChanged, this, &error);
        if (!client) {
            if (!reportedUnavailable_) {
                qCInfo(advertisementLog, "Service advertisement unavailable: %s",
                       avahi_strerror(error));
                reportedUnavailable_ = true;
            }
            QTimer::singleShot(reconnectDelayMs, &context_, [this] { connect(); });
            return;
        }
        client_ = client;
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<AvahiRegistration*>(userdata);
        if (self->destroying_) return;
        self->client_ = client;  // may run before avahi_client_new returns
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->reportedUnavailable_ = false;
                self->publish();
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host name is being (re)negotiated; services follow once it runs again.
                if (self->group_) avahi_entry_group_reset(self->group_);
                self->lost();
                break;
            case AVAHI_CLIENT_FAILURE:
                if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                    // The daemon went away: start over and register again when it is back.
                    self->lost();
                    QTimer::singleShot(0, &self->context_, [self] { self->reconnect(); });
                } else {
                    qCWarning(advertisementLog, "Service advertisement failed: %s",
                              avahi_strerror(avahi_client_errno(client)));
                }
                break;
            case AVAHI_CLIENT_CONNECTING:
                if (!self->reportedUnavailable_) {
                    qCInfo(advertisementLog,
                           "Waiting for the Avahi daemon to advertise the service");
                    self->reportedUnavailable_ = true;
                }
                break;
        }
    }

    void reconnect() {
        if (client_) avahi_client_free(client_);
        client_ = nullptr;
        group_ = nullptr;
        connect();
    }

    void publish() {
        if (!group_) {
            group_ = avahi_entry_group_new(client_, &AvahiRegistration::groupChanged, this);
            if (!group_) {
                qCWarning(advertisementLog, "Service advertisement failed: %s",
                          avahi_strerror(avahi_client_errno(client_)));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(group_)) return;
        const char* domain = service_.domain ? service_.domain->c_str() : nullptr;
        int result = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
            name_.c_str(), service_.type.c_str(), domain, nullptr, port_, txt_);
        if (result == AVAHI_ERR_COLLISION) {
            rename();
            return;
        }
        if (result >= 0) result = avahi_entry_group_commit(group_);
        if (result < 0) {
            qCWarning(advertisementLog, "Service advertisement failed: %s", avahi_strerror(result));
        }
    }

    // Moves to Avahi's next alternative ("Name #2", ...) and registers that.
    void rename() {
        char* alternative = avahi_alternative_service_name(name_.c_str());
        name_ = alternative;
        avahi_free(alternative);
        avahi_entry_group_reset(group_);
        publish();
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<AvahiRegistration*>(userdata);
        if (self->destroying_) return;
        self->group_ = group;
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                self->established_ = true;
                self->handler_(true, self->endpoint());
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                self->lost();
                self->rename();
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                self->lost();
                qCWarning(advertisementLog, "Service advertisement failed: %s",
                          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
                break;
            default:
                break;
        }
    }

    void lost() {
        if (!established_) return;
        established_ = false;
        handler_(false, endpoint());
    }

    ServiceEndpoint endpoint() const {
        return {name_, service_.type, service_.domain.value_or("local")};
    }

    std::shared_ptr<QtAvahiPoll> poll_;
    std::string name_;
    ServiceDescription service_;
    std::uint16_t port_;
    ServiceAdvertiser::RegistrationHandler handler_;
    AvahiStringList* txt_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    bool established_ = false;
    bool reportedUnavailable_ = false;
    bool destroying_ = false;
    QObject context_;  // deferred work dies with the registration
};

}  // namespace

AvahiServiceAdvertiser::AvahiServiceAdvertiser() : poll_(std::make_shared<QtAvahiPoll>()) {}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser() = default;

std::unique_ptr<ServiceRegistration> AvahiServiceAdvertiser::advertise(
    const ServiceDescription& service, std::uint16_t port, RegistrationHandler handler) {
    return std::make_unique<AvahiRegistration>(poll_, service, port, std::move(handler));
}

}  // namespace deskling::platform
