/*
 * Owns a private Wayland connection and offers text on it as the clipboard or the primary
 * selection. WaylandClipboard::connect() returns an object only after open() has bound the manager
 * and a seat and hooked the socket to the Qt event loop. Setting text creates a new source and
 * waits for the compositor; when an application pastes, the compositor calls send() with a pipe,
 * and a Transfer writes the stored bytes there. The listener callbacks run inside a roundtrip or
 * dispatch(), on the thread that makes that call, so the members they share need no lock.
 */
#include "platform/keys/WaylandClipboard.h"

#include "platform/keys/KeysLog.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include "data-control-client-protocol.h"

namespace orivox::platform::keys {

namespace {

// What a receiver may ask for; all are the same UTF-8 bytes.
constexpr const char* textTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                     "TEXT", "STRING"};

// Writes one answer to a paste without blocking: a receiver that reads slowly (or never)
// must not hold up the main thread.
class Transfer : public QObject {
public:
    // Takes ownership of `fd` and keeps its own reference to the bytes, so a later setText() does
    // not alter a paste under way. Must be created with `new`, because it deletes itself. The
    // first write happens here, and a short text is often finished before the constructor returns.
    Transfer(int fd, QByteArray data)
        : m_fd(fd), m_data(std::move(data)), m_notifier(fd, QSocketNotifier::Write) {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { write(); });
        write();
    }
    // Closing the pipe is what tells the receiver that the text is complete.
    ~Transfer() override { ::close(m_fd); }

private:
    // Continues from m_written each time. If a pipe takes 65536 of 100000 bytes, the next attempt
    // gives EAGAIN and returns; a later call sends the other 34464. Empty data skips the loop, and
    // the receiver just sees the pipe close.
    void write() {
        while (m_written < m_data.size()) {
            const ssize_t n =
                ::write(m_fd, m_data.constData() + m_written, size_t(m_data.size() - m_written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                return; // the notifier calls again once the pipe has room
            }
            if (n <= 0) {
                break; // the receiver went away
            }
            m_written += n;
        }
        // A writable pipe would keep activating the notifier until the deferred deletion runs. It
        // also has to be off before the destructor closes the descriptor it watches.
        m_notifier.setEnabled(false);
        deleteLater();
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_written = 0;
    QSocketNotifier m_notifier;
};

class DataControlClipboard final : public WaylandClipboard {
public:
    // Also cleans up after an open() that stopped halfway, hence the null checks. Protocol objects
    // go before the connection they belong to.
    ~DataControlClipboard() override {
        for (zwlr_data_control_source_v1* source : {m_source, m_primarySource}) {
            if (source) {
                zwlr_data_control_source_v1_destroy(source);
            }
        }
        for (zwlr_data_control_offer_v1* offer : {m_offer, m_primaryOffer}) {
            if (offer) {
                zwlr_data_control_offer_v1_destroy(offer);
            }
        }
        if (m_device) {
            zwlr_data_control_device_v1_destroy(m_device);
        }
        if (m_manager) {
            zwlr_data_control_manager_v1_destroy(m_manager);
        }
        if (m_seat) {
            wl_seat_destroy(m_seat);
        }
        if (m_registry) {
            wl_registry_destroy(m_registry);
        }
        // The notifier watches the connection's socket, which the disconnect closes, so it has to
        // go first.
        m_notifier.reset();
        if (m_display) {
            wl_display_disconnect(m_display);
        }
    }

    // On failure whatever was created stays in the members for the destructor to release.
    bool open() {
        m_display = wl_display_connect(nullptr);
        if (!m_display) {
            return false;
        }
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &registryListener, this);
        // Waits until global() has been called for what the compositor announces; before that,
        // m_manager and m_seat are still null.
        wl_display_roundtrip(m_display);
        if (!m_manager || !m_seat) {
            qCDebug(lcKeys) << "Wayland: the compositor offers no data-control clipboard";
            return false;
        }
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        // Lets the compositor report the current selections before the event loop takes over.
        wl_display_roundtrip(m_display);
        m_notifier =
            std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { dispatch(); });
        qCDebug(lcKeys) << "Wayland: data-control clipboard, version" << m_managerVersion;
        return true;
    }

    bool setText(const QString& text) override { return offer(text, false); }
    bool setPrimaryText(const QString& text) override {
        // The primary selection came with version 2 of the protocol. Sending that request on a
        // version 1 object would be a protocol error, which ends the whole connection.
        return m_managerVersion >= 2 && offer(text, true);
    }

private:
    // A source can be set as a selection only once, so each call makes a new one, and its types
    // must be listed before it is set.
    bool offer(const QString& text, bool primary) {
        if (!m_display || wl_display_get_error(m_display) != 0) {
            return false;
        }
        zwlr_data_control_source_v1* source =
            zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
        for (const char* type : textTypes) {
            zwlr_data_control_source_v1_offer(source, type);
        }
        zwlr_data_control_source_v1*& slot = primary ? m_primarySource : m_source;
        // After this the old source gets no more events, so cancelled() cannot destroy it a second
        // time.
        if (slot) {
            zwlr_data_control_source_v1_destroy(slot);
        }
        // The source and its bytes are stored before the roundtrip below, since a paste may call
        // send() during it, and send() recognizes a source by these members.
        slot = source;
        (primary ? m_primaryText : m_text) = text.toUtf8();
        if (primary) {
            zwlr_data_control_device_v1_set_primary_selection(m_device, source);
        } else {
            zwlr_data_control_device_v1_set_selection(m_device, source);
        }
        // Once the compositor answers, it has handled the request: the selection is ours.
        return wl_display_roundtrip(m_display) >= 0;
    }

    // Called when the socket has something to read; without that, wl_display_dispatch() could
    // block the main thread.
    void dispatch() {
        if (wl_display_dispatch(m_display) < 0) {
            qCDebug(lcKeys) << "Wayland: the clipboard connection ended";
            // A failed connection does not recover, and its socket may stay readable, which would
            // call this again and again. Later offers are refused by the error check in offer().
            m_notifier->setEnabled(false);
        }
        // Sends out requests the callbacks queued, such as destroying a replaced offer.
        wl_display_flush(m_display);
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* self = static_cast<DataControlClipboard*>(data);
        if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
            // Binds no higher than the compositor announces and no higher than the events handled
            // here: an announced 1 stays 1, and a 3 becomes 2.
            self->m_managerVersion = std::min<uint32_t>(version, 2);
            self->m_manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_data_control_manager_v1_interface, self->m_managerVersion));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
            // The first seat announced is used and others are ignored. Version 1 is enough, as the
            // seat only serves to get the device.
            self->m_seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    }
    // Empty but required: libwayland aborts when an event arrives for a null listener entry. The
    // same goes for finished() and offerType().
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    // Offers of other clients are not read; they are only let go when replaced.
    static void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, nullptr);
    }
    static void selection(void* data, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer) {
        replaceOffer(static_cast<DataControlClipboard*>(data)->m_offer, offer);
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
        replaceOffer(static_cast<DataControlClipboard*>(data)->m_primaryOffer, offer);
    }
    // The client owns each offer it is handed, so the previous one is destroyed here. Going from A
    // to B destroys A and keeps B; a null offer, meaning an empty selection, then destroys B and
    // clears the slot.
    static void replaceOffer(zwlr_data_control_offer_v1*& slot, zwlr_data_control_offer_v1* offer) {
        if (slot && slot != offer) {
            zwlr_data_control_offer_v1_destroy(slot);
        }
        slot = offer;
    }
    static void finished(void*, zwlr_data_control_device_v1*) {}
    static void offerType(void*, zwlr_data_control_offer_v1*, const char*) {}

    // The requested type is ignored because the same bytes serve every type listed. The descriptor
    // belongs to this side from here on, so it is either closed or passed to a Transfer.
    static void send(void* data, zwlr_data_control_source_v1* source, const char*, int32_t fd) {
        auto* self = static_cast<DataControlClipboard*>(data);
        const QByteArray& text =
            source == self->m_primarySource ? self->m_primaryText : self->m_text;
        // The choice above falls back to m_text for an unrecognized source, so this check keeps
        // such a source from being answered with the clipboard's text.
        if (source != self->m_source && source != self->m_primarySource) {
            ::close(fd);
            return;
        }
        new Transfer(fd, text); // deletes itself once written
    }
    // Arrives when another client takes the selection. The event does not say which selection was
    // lost, so both slots are compared, and the match is cleared so that neither offer() nor the
    // destructor destroys the source again.
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        auto* self = static_cast<DataControlClipboard*>(data);
        for (zwlr_data_control_source_v1** slot : {&self->m_source, &self->m_primarySource}) {
            if (*slot == source) {
                *slot = nullptr;
            }
        }
        zwlr_data_control_source_v1_destroy(source);
    }

    // libwayland keeps a pointer to a listener and does not copy it, so these tables need static
    // storage. Their entries follow the order of the events in the protocol, which is why
    // `finished` stands before `primarySelection`.
    static constexpr wl_registry_listener registryListener{&global, &globalRemove};
    static constexpr zwlr_data_control_device_v1_listener deviceListener{
        &dataOffer, &selection, &finished, &primarySelection};
    static constexpr zwlr_data_control_offer_v1_listener offerListener{&offerType};
    static constexpr zwlr_data_control_source_v1_listener sourceListener{&send, &cancelled};

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    // Stays 0 until a manager is bound.
    uint32_t m_managerVersion = 0;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    zwlr_data_control_source_v1* m_primarySource = nullptr;
    zwlr_data_control_offer_v1* m_offer = nullptr;
    zwlr_data_control_offer_v1* m_primaryOffer = nullptr;
    // Holds the bytes for as long as the source may be asked for them, since a paste can come long
    // after setText() returned.
    QByteArray m_text;
    QByteArray m_primaryText;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::unique_ptr<WaylandClipboard> WaylandClipboard::connect() {
    // With the variable unset, libwayland would try a default socket name; this check keeps the
    // attempt to sessions that name their display.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return nullptr;
    }
    auto clipboard = std::make_unique<DataControlClipboard>();
    if (!clipboard->open()) {
        return nullptr;
    }
    return clipboard;
}

} // namespace orivox::platform::keys
