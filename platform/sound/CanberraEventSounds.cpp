/*
 * Plays desktop event sounds through libcanberra without blocking the caller. prepare() and play()
 * only queue jobs on a pool with a single thread; each job first calls open(), which connects on
 * first use and afterwards returns the remembered outcome. The destructor drains that pool before
 * it destroys the context.
 */
#include "platform/sound/CanberraEventSounds.h"

#include "platform/AppIdentity.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <canberra.h>

namespace orivox::platform {

namespace {

Q_LOGGING_CATEGORY(lcSounds, "orivox.platform.sounds", QtWarningMsg)

class CanberraEventSounds final : public EventSounds {
public:
    CanberraEventSounds() {
        // One thread runs the jobs one after another, so m_context and m_failed need no lock.
        m_worker.setMaxThreadCount(1);
        // A negative timeout keeps the idle thread alive between sounds instead of letting it
        // expire.
        m_worker.setExpiryTimeout(-1);
    }

    ~CanberraEventSounds() override {
        // Queued jobs capture this and use m_context, so they must have ended first.
        m_worker.waitForDone();
        if (m_context) {
            ca_context_destroy(m_context);
        }
    }

    void prepare() override {
        m_worker.start([this] { open(); });
    }

    void play(const QString& eventId) override {
        m_worker.start([this, id = eventId.toUtf8()] {
            if (!open()) {
                return;
            }
            // Returns once the sound server has it; the sound plays on by itself.
            const int result =
                ca_context_play(m_context, 0, CA_PROP_EVENT_ID, id.constData(),
                                CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
            if (result != CA_SUCCESS) {
                qCWarning(lcSounds).noquote()
                    << "cannot play the sound" << id << ':' << ca_strerror(result);
            }
        });
    }

private:
    // Worker thread only.
    bool open() {
        if (m_context) {
            return true;
        }
        // One failure is final for this object: later sounds return here, without another
        // connection attempt or warning.
        if (m_failed) {
            return false;
        }
        ca_context* context = nullptr;
        int result = ca_context_create(&context);
        if (result == CA_SUCCESS) {
            const QByteArray id = applicationIdentifier.toUtf8();
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Orivox",
                                    CA_PROP_APPLICATION_ID, id.constData(),
                                    CA_PROP_APPLICATION_ICON_NAME, id.constData(), nullptr);
            result = ca_context_open(context);
        }
        if (result != CA_SUCCESS) {
            qCWarning(lcSounds).noquote() << "no sound cues:" << ca_strerror(result);
            if (context) {
                ca_context_destroy(context);
            }
            m_failed = true;
            return false;
        }
        // Stored only once opened, so a non-null m_context is ready to play.
        m_context = context;
        return true;
    }

    ca_context* m_context = nullptr;
    bool m_failed = false;
    QThreadPool m_worker;
};

} // namespace

std::unique_ptr<EventSounds> makeSystemEventSounds() {
    return std::make_unique<CanberraEventSounds>();
}

} // namespace orivox::platform
