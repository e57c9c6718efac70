/*
 * Keeps a live list of the audio server's microphones and a level meter on one of them, without
 * making the caller wait for the server. Calls on InputSourceList post work to the backend's
 * worker thread, which connects, subscribes to changes and opens the meter; from then on
 * libpulse's event thread refreshes the list and reads the peaks. Results return to the owner's
 * thread as queued calls tagged with a generation number, and those of an earlier activation are
 * dropped there.
 */
#include "platform/audio/InputSourceList.h"

#include "platform/audio/AudioLog.h"
#include "platform/audio/PulseConnection.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace orivox::platform {

using namespace pulse;
using namespace std::chrono_literals;

namespace {
constexpr auto serverTimeout = 2s;
// Peaks the server measures per second for the meter: enough for a bar that follows the
// voice, few enough that the window's process wakes rarely.
constexpr std::uint32_t meterRate = 25;
} // namespace

// The server side, confined to one worker thread (every call below is queued there in
// order) and to libpulse's event thread, which runs the callbacks with the lock held.
class InputSourceList::Backend {
public:
    // A single thread turns the pool into a queue, so an activate() followed by a deactivate()
    // runs in that order.
    explicit Backend(InputSourceList* owner) : m_owner(owner) { m_worker.setMaxThreadCount(1); }

    // Queued work holds a bare pointer to this object, so the destructor waits for all of it.
    // Teardown is queued last, behind whatever was posted before, and the caller may therefore
    // block while an earlier connect is still waiting.
    ~Backend() {
        m_worker.start([this] { deactivate(); });
        m_worker.waitForDone();
    }

    void post(std::function<void(Backend&)> work) {
        m_worker.start([this, work = std::move(work)] { work(*this); });
    }

    // Runs on the worker. The old connection is torn down first, and the generation is set before
    // the new one exists, so whatever the new connection reports carries the new number.
    void activate(quint64 generation, std::string metered) {
        deactivate();
        m_generation = generation;
        m_metered = std::move(metered);
        m_connection = std::make_unique<Connection>();
        if (!m_connection->isUsable()) {
            // Without a connection, a later meter() only stores the name.
            m_connection.reset();
            return;
        }
        Connection::Lock lock(*m_connection);
        pa_context* context = m_connection->connect(Clock::now() + serverTimeout);
        if (!context) {
            qCDebug(lcAudio, "source list: no audio server answers");
            // Nothing here tries again: the list stays empty until the next activate().
            return;
        }
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
                static_cast<Backend*>(self)->onEvent(event);
            },
            this);
        // Subscribing comes before the first listing, so a source that appears in between still
        // raises an event and a new listing.
        OperationPtr subscribed(
            pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                     PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr));
        refreshList();
        openMeter();
    }

    void deactivate() {
        if (!m_connection)
            return;
        {
            // The inner scope releases the lock before the connection it belongs to is destroyed.
            Connection::Lock lock(*m_connection);
            m_meter.reset();
            m_pending.clear();
            m_gathering = nullptr;
            if (pa_context* context = m_connection->liveContext())
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
        }
        m_connection.reset();
    }

    void meter(std::string name) {
        if (!m_connection) {
            m_metered = std::move(name);
            return;
        }
        // The event thread reads it too (a source that comes back is metered again).
        Connection::Lock lock(*m_connection);
        m_metered = std::move(name);
        openMeter();
    }

private:
    // Event thread, lock held.
    void onEvent(pa_subscription_event_type_t event) {
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
            refreshList();
        // A source that came back (or a new default) can be metered again.
        const bool meterDown = !m_meter || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_meter.get()));
        // A running or still connecting meter is left alone, and mere changes to a source, such as
        // its volume, do not trigger another attempt.
        if (meterDown &&
            (type == PA_SUBSCRIPTION_EVENT_NEW || facility == PA_SUBSCRIPTION_EVENT_SERVER))
            openMeter();
    }

    // Lock held. Asks for every source; the answer replaces the list as a whole.
    void refreshList() {
        pa_context* context = m_connection ? m_connection->liveContext() : nullptr;
        if (!context)
            return;
        // Answers come in the order asked: the last one to arrive is the newest.
        auto* gathering = new QList<InputSource>;
        OperationPtr listed(pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* me) {
                auto* self = static_cast<Backend*>(me);
                if (eol == 0 && info) {
                    // Monitors, which record what an output plays, are left out. A source without
                    // a description is shown by its name.
                    if (info->monitor_of_sink == PA_INVALID_INDEX && info->name)
                        self->m_gathering->append(
                            InputSource{QString::fromUtf8(info->name),
                                        QString::fromUtf8(info->description && *info->description
                                                              ? info->description
                                                              : info->name)});
                    return;
                }
                self->publish();
            },
            this));
        // A refused request gets no answer, so it must not enter the queue, or later answers would
        // be matched to the wrong list.
        if (!listed) {
            delete gathering;
            return;
        }
        // The lock keeps the answer from arriving before its list is queued. With requests A and B
        // open, rows go to A until publish() removes it, then to B.
        m_pending.push_back(std::unique_ptr<QList<InputSource>>(gathering));
        if (!m_gathering)
            m_gathering = m_pending.front().get();
    }

    // Event thread: the list asked for first is complete.
    void publish() {
        if (m_pending.empty())
            return;
        QList<InputSource> sources = std::move(*m_pending.front());
        m_pending.erase(m_pending.begin());
        m_gathering = m_pending.empty() ? nullptr : m_pending.front().get();
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, generation = m_generation, sources = std::move(sources)]() mutable {
                owner->applySources(generation, std::move(sources));
            },
            Qt::QueuedConnection);
    }

    // Lock held. A peak-detecting stream: the server hands over one peak per 1/25 s.
    void openMeter() {
        // The old meter goes first, so if the new one cannot be opened, no peaks of the former
        // source keep coming.
        m_meter.reset();
        pa_context* context = m_connection ? m_connection->liveContext() : nullptr;
        if (!context)
            return;
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = meterRate;
        spec.channels = 1;
        StreamPtr stream(pa_stream_new(context, "Level meter", &spec, nullptr));
        if (!stream)
            return;
        pa_stream_set_read_callback(
            stream.get(),
            [](pa_stream* s, size_t, void* me) { static_cast<Backend*>(me)->onPeaks(s); }, this);
        // A source unplugged while metered ends its stream: the bar must fall, not freeze.
        pa_stream_set_state_callback(
            stream.get(),
            [](pa_stream* s, void* me) {
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
                    static_cast<Backend*>(me)->postLevel(0);
            },
            this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // One float is one peak, so the server sends each as it is ready, every 40 ms at 25 per
        // second, instead of gathering them into larger blocks.
        attributes.fragsize = sizeof(float);
        // A named source is followed only while it is there; the default input moves with
        // the desktop's choice.
        auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
        if (!m_metered.empty())
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
        // A null name asks for the server's default source. On failure m_meter stays empty, which
        // lets onEvent() try again when a source appears or the server's settings change.
        if (pa_stream_connect_record(stream.get(), m_metered.empty() ? nullptr : m_metered.c_str(),
                                     &attributes, flags) < 0)
            return;
        m_meter = std::move(stream);
    }

    // Event thread, lock held.
    void onPeaks(pa_stream* stream) {
        float peak = 0;
        bool any = false;
        // Empties the stream's whole buffer and keeps the loudest peak: 0.2, -0.7 and 0.4 give a
        // level of 0.7.
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                break;
            // Null data with a size is a gap in the recording: it has no samples to read but must
            // still be dropped, or the next peek would return it again.
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                for (std::size_t i = 0; i < bytes / sizeof(float); ++i)
                    peak = std::max(peak, std::fabs(samples[i]));
                any = true;
            }
            pa_stream_drop(stream);
        }
        if (any)
            postLevel(std::clamp(double(peak), 0.0, 1.0));
    }

    void postLevel(double level) {
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, generation = m_generation, level] {
                owner->applyLevel(generation, level);
            },
            Qt::QueuedConnection);
    }

    InputSourceList* m_owner;
    QThreadPool m_worker;
    std::unique_ptr<Connection> m_connection;
    StreamPtr m_meter;
    std::string m_metered;
    // The activation being served. It trails the owner's counter until the worker reaches the
    // queued activate().
    quint64 m_generation = 0;
    // One list per unanswered request, oldest first; guarded by the connection's lock.
    std::vector<std::unique_ptr<QList<InputSource>>> m_pending;
    // The front of m_pending, which owns it, or null when no request is open.
    QList<InputSource>* m_gathering = nullptr;
};

InputSourceList::InputSourceList(QObject* parent)
    : QObject(parent), m_backend(std::make_unique<Backend>(this)) {}

// Defined here because destroying the backend needs its complete type.
InputSourceList::~InputSourceList() = default;

void InputSourceList::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    // Makes results already queued stale. Switching on, off and on again gives 1, 2 and 3, so a
    // list tagged 1 that arrives late is ignored.
    const quint64 generation = ++m_generation;
    if (active) {
        m_backend->post([generation, metered = m_metered.toStdString()](Backend& b) mutable {
            b.activate(generation, std::move(metered));
        });
        return;
    }
    m_backend->post([](Backend& b) { b.deactivate(); });
    if (!m_sources.isEmpty()) {
        m_sources.clear();
        Q_EMIT sourcesChanged();
    }
    // Passes the generation check because the number was just taken, and signals only if the level
    // was not 0 already.
    applyLevel(generation, 0);
}

// While inactive only the name is kept; the next setActive(true) hands it to the backend.
void InputSourceList::setMeteredSource(const QString& name) {
    if (m_metered == name)
        return;
    m_metered = name;
    if (m_active)
        m_backend->post(
            [metered = name.toStdString()](Backend& b) mutable { b.meter(std::move(metered)); });
    m_level = 0;
    Q_EMIT levelChanged();
}

// Source events also come for changes the list does not show, such as volume, so an identical list
// is dropped without a signal.
void InputSourceList::applySources(quint64 generation, QList<InputSource> sources) {
    if (generation != m_generation || !m_active || sources == m_sources)
        return;
    m_sources = std::move(sources);
    Q_EMIT sourcesChanged();
}

// Does not test m_active, since setActive(false) uses it to reset the level after clearing that
// flag.
void InputSourceList::applyLevel(quint64 generation, double level) {
    if (generation != m_generation || m_level == level)
        return;
    m_level = level;
    Q_EMIT levelChanged();
}

} // namespace orivox::platform
