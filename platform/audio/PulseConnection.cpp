/*
 * Keeps one PulseAudio context alive on a threaded main loop and answers which audio source is the
 * default. Callers hold the lock, start a request and sleep in waitUntil(); libpulse callbacks on
 * the event thread store the result and call signal() to wake them. defaultSource() and
 * sourceByName() ask the server on each call, while currentDefaultSource() subscribes once and
 * then compares two counters, m_changes and m_answered, to tell whether its stored answer still
 * holds. Both styles begin with connect(), which replaces a dead context and resets the tracked
 * state.
 */
#include "platform/audio/PulseConnection.h"

#include "platform/AppIdentity.h"
#include "platform/audio/AudioLog.h"

#include <cstring>

namespace orivox::platform::pulse {

// Stopping joins the event thread, so this must run without the lock held and not on that thread,
// or it would deadlock.
void ThreadedMainloopDeleter::operator()(pa_threaded_mainloop* m) const noexcept {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
}

// Disconnecting changes the context's state, which would call back into the owner. The callback is
// therefore cleared first. Needs the lock while the event thread runs.
void ContextDeleter::operator()(pa_context* c) const noexcept {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
}

void StreamDeleter::operator()(pa_stream* s) const noexcept {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    // Disconnecting applies to a stream that is being created or is ready; one that failed or
    // ended just drops its reference.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        pa_stream_disconnect(s);
    pa_stream_unref(s);
}

Connection::Connection() : m_loop(pa_threaded_mainloop_new()) {
    // Named so that it can be told apart in top, perf and the CPU benchmarks.
    if (m_loop)
        pa_threaded_mainloop_set_name(m_loop.get(), "orivox-audio");
    // With no thread running there is nothing to stop, so the loop is released from its pointer
    // and freed directly, bypassing the deleter. That also leaves m_loop null, which isUsable()
    // reports.
    if (m_loop && pa_threaded_mainloop_start(m_loop.get()) < 0) {
        pa_threaded_mainloop_free(m_loop.release());
    }
}

Connection::~Connection() {
    if (!m_loop)
        return;
    {
        // The context must go while the loop still exists and under the lock, since the event
        // thread may be using it. The inner scope gives the lock back before the loop is stopped,
        // because the join would otherwise wait for a thread that needs the lock.
        Lock lock(*this);
        m_context.reset();
    }
    m_loop.reset();
}

pa_context* Connection::liveContext() const {
    if (m_context && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY)
        return m_context.get();
    return nullptr;
}

// A ready context is reused at once. A new one stays in a local pointer until it is READY, so each
// early return destroys the failed attempt and m_context is left null.
pa_context* Connection::connect(Clock::time_point deadline) {
    if (!m_loop)
        return nullptr;
    if (pa_context* live = liveContext())
        return live;
    // A context that failed stays failed; a restarted server needs a new one. What was
    // learnt through the old one is void.
    m_context.reset();
    m_subscribed = false;
    // An ask cut off with the old context gets no answer, so leaving this set would block
    // refreshDefaultSource() for good.
    m_asking = false;
    m_changes = m_answered = 0;

    ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Orivox");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID,
                     applicationIdentifier.toUtf8().constData());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
    ContextPtr context(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop.get()),
                                                    "Orivox", props.get()));
    if (!context)
        return nullptr;
    pa_context_set_state_callback(
        context.get(), [](pa_context*, void* self) { static_cast<Connection*>(self)->signal(); },
        this);
    // No autospawn: a session without a server should be told so, not get a surprise daemon.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    pa_context* c = context.get();
    const bool settled = waitUntil(
        [c] {
            const auto state = pa_context_get_state(c);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        deadline);
    // Settled covers failure as well as success, so the state has to be looked at again.
    if (!settled || pa_context_get_state(c) != PA_CONTEXT_READY)
        return nullptr;
    m_context = std::move(context);
    return m_context.get();
}

// Must not be called on the event thread, which would be waiting for itself. The lock is given up
// while sleeping and held again whenever done() runs, so done() may read state that callbacks
// write.
bool Connection::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    if (done())
        return true;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
    const auto remaining =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // The conversion cuts to whole microseconds: with 999 ns left the count is 0 and the wait ends
    // here.
    if (remaining.count() <= 0)
        return false;
    // A timer on the event thread wakes the wait at the deadline even if nothing else does.
    timeval when{};
    // The deadline is on the steady clock but the timer takes wall-clock time, so the remaining
    // span is added to the current time of day.
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(remaining.count()));
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            static_cast<Connection*>(self)->signal();
        },
        this);
    bool result = false;
    // A signal may be meant for something else, so each wake-up checks again. done() comes before
    // the clock, so a result that arrives right at the deadline still counts.
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (Clock::now() >= deadline)
            break;
        pa_threaded_mainloop_wait(m_loop.get());
    }
    api->time_free(timer);
    return result;
}

// A null operation means the request could not be sent. True says just that the operation left
// RUNNING, which includes being cancelled, so callers also check what their callback stored.
bool Connection::wait(OperationPtr op, Clock::time_point deadline) {
    if (!op)
        return false;
    pa_operation* o = op.get();
    const bool finished =
        waitUntil([o] { return pa_operation_get_state(o) != PA_OPERATION_RUNNING; }, deadline);
    // Cancelling keeps the callback from running later, when the query on the caller's stack that
    // it points to is gone.
    if (!finished)
        pa_operation_cancel(o);
    return finished;
}

// Takes two round trips under one deadline: the server's info gives the default source's name,
// then sourceByName() fetches its format.
SourceLookup Connection::defaultSource(Clock::time_point deadline, SourceDescription& out) {
    pa_context* c = connect(deadline);
    // connect() returns null for refusal and timeout alike; the clock tells them apart.
    if (!c)
        return Clock::now() >= deadline ? SourceLookup::timedOut : SourceLookup::noServer;

    struct Query {
        Connection* self;
        std::optional<std::string> defaultName;
    } query{this, {}};

    OperationPtr serverInfo(pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* q) {
            auto* query = static_cast<Query*>(q);
            // An empty string records a reply without a name, while an unset optional means the
            // callback has not run.
            query->defaultName = info && info->default_source_name
                                     ? std::string(info->default_source_name)
                                     : std::string();
            query->self->signal();
        },
        &query));
    if (!wait(std::move(serverInfo), deadline) || !query.defaultName)
        return liveContext() ? SourceLookup::timedOut : SourceLookup::noServer;
    if (query.defaultName->empty())
        return SourceLookup::noDefaultSource;

    return sourceByName(*query.defaultName, deadline, out);
}

SourceLookup Connection::sourceByName(const std::string& name, Clock::time_point deadline,
                                      SourceDescription& out) {
    pa_context* c = connect(deadline);
    if (!c)
        return Clock::now() >= deadline ? SourceLookup::timedOut : SourceLookup::noServer;
    struct Query {
        Connection* self;
        std::optional<SourceDescription> source;
    } query{this, {}};
    OperationPtr sourceInfo(pa_context_get_source_info_by_name(
        c, name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* q) {
            auto* query = static_cast<Query*>(q);
            // Source queries call back with eol 0 for an entry, then once more with a positive eol
            // at the end, or a negative one on error. The info is valid just during the call, so
            // it is copied.
            if (eol == 0 && info)
                query->source = SourceDescription{info->name, info->index, info->sample_spec,
                                                  info->monitor_of_sink != PA_INVALID_INDEX};
            query->self->signal();
        },
        &query));
    // An unknown name ends the operation with an error, not a timeout.
    if (!wait(std::move(sourceInfo), deadline))
        return liveContext() ? SourceLookup::timedOut : SourceLookup::noServer;
    if (!query.source)
        return SourceLookup::noDefaultSource;
    // Written on success alone; on other results the caller's value is untouched.
    out = *query.source;
    return SourceLookup::found;
}

// The stored answer is current when m_answered equals m_changes. On the first call m_changes goes
// from 0 to 1, the ask is marked 1, and its answer sets m_answered to 1; the next call finds them
// equal and returns without asking.
SourceLookup Connection::currentDefaultSource(Clock::time_point deadline, SourceDescription& out) {
    pa_context* c = connect(deadline);
    if (!c)
        return Clock::now() >= deadline ? SourceLookup::timedOut : SourceLookup::noServer;
    if (!m_subscribed) {
        m_subscribed = true;
        // Installed before subscribing, so no event can arrive without a handler.
        pa_context_set_subscribe_callback(
            c,
            [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
                static_cast<Connection*>(self)->onSubscriptionEvent(event, index);
            },
            this);
        // The server handles requests in order: every change after the ask below is
        // reported, none falls between the two.
        OperationPtr subscribed(
            pa_context_subscribe(c,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                     PA_SUBSCRIPTION_MASK_SOURCE),
                                 nullptr, nullptr));
        ++m_changes;
    }
    // Also when an earlier ask came back empty-handed: ask again rather than wait for a
    // change the server may never report.
    if (m_answered != m_changes)
        refreshDefaultSource();
    // A lost connection also ends the wait, as no answer can come through it any more.
    const bool current =
        waitUntil([this] { return m_answered == m_changes || !liveContext(); }, deadline);
    if (!liveContext())
        return SourceLookup::noServer;
    if (!current)
        return SourceLookup::timedOut;
    if (m_lookup == SourceLookup::found)
        out = m_source;
    return m_lookup;
}

void Connection::recheckDefaultSource() {
    if (!m_subscribed || !liveContext())
        return;
    // Makes the stored answer out of date. If an ask is already in flight, refreshDefaultSource()
    // does nothing now, and the arriving answer, marked with a lower count, triggers the new ask.
    ++m_changes;
    refreshDefaultSource();
}

void Connection::onSubscriptionEvent(pa_subscription_event_type_t event, std::uint32_t index) {
    // One value packs both parts: a changed source arrives as 0x11, which splits into facility 1
    // and type 0x10.
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    bool affectsDefault = facility == PA_SUBSCRIPTION_EVENT_SERVER;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        // A source that comes or goes may become or stop being the default; a change to
        // another source than the default one cannot matter.
        affectsDefault = type != PA_SUBSCRIPTION_EVENT_CHANGE ||
                         (m_lookup == SourceLookup::found && index == m_source.index);
    }
    if (affectsDefault) {
        ++m_changes;
        refreshDefaultSource();
    }
    // The handler hears of all source events, including those that leave the default alone.
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && m_sourceEvents)
        m_sourceEvents(static_cast<int>(type), index);
}

// Also runs inside callbacks on the event thread, where waiting is impossible, so the two requests
// are chained through callbacks and m_asking stays set across both.
void Connection::refreshDefaultSource() {
    pa_context* c = liveContext();
    if (!c || m_asking)
        return;
    // One ask at a time, so its state lives here. Replacing the context cancels an ask
    // in flight without calling back, and connect() starts afresh.
    m_asking = true;
    // Fixes which changes this answer will cover; later ones raise m_changes past it.
    m_askedFor = m_changes;
    m_asked.reset();
    OperationPtr serverInfo(pa_context_get_server_info(
        c,
        [](pa_context* context, const pa_server_info* info, void* me) {
            auto* self = static_cast<Connection*>(me);
            if (!info) {
                // A failed ask leaves m_answered behind m_changes, so the next
                // currentDefaultSource() tries again.
                self->m_asking = false;
                self->signal();
                return;
            }
            if (!info->default_source_name || !*info->default_source_name) {
                self->answerDefaultSource(SourceLookup::noDefaultSource);
                return;
            }
            OperationPtr sourceInfo(pa_context_get_source_info_by_name(
                context, info->default_source_name,
                [](pa_context*, const pa_source_info* source, int eol, void* me) {
                    auto* self = static_cast<Connection*>(me);
                    if (eol == 0 && source) {
                        // Held until the closing call, which turns it into the answer.
                        self->m_asked =
                            SourceDescription{source->name, source->index, source->sample_spec,
                                              source->monitor_of_sink != PA_INVALID_INDEX};
                        return;
                    }
                    // The default source may be gone already: then there is none.
                    self->answerDefaultSource(self->m_asked ? SourceLookup::found
                                                            : SourceLookup::noDefaultSource);
                },
                self));
            if (!sourceInfo) {
                self->m_asking = false;
                self->signal();
            }
        },
        this));
    if (!serverInfo)
        m_asking = false;
}

void Connection::answerDefaultSource(SourceLookup lookup) {
    m_asking = false;
    // With no source this is a blank description, so m_source keeps nothing of the previous
    // default.
    const SourceDescription source = m_asked.value_or(SourceDescription{});
    if (lookup != m_lookup || source.name != m_source.name ||
        source.spec.rate != m_source.spec.rate || source.spec.channels != m_source.spec.channels) {
        if (lookup == SourceLookup::found)
            qCDebug(lcAudio, "default source: %s (%u Hz, %u channels%s)", source.name.c_str(),
                    source.spec.rate, source.spec.channels,
                    source.isMonitor ? ", a monitor of an output" : "");
        else
            qCDebug(lcAudio, "default source: none");
    }
    m_lookup = lookup;
    m_source = source;
    // Takes the count from when the ask was sent, not the present one. If it was sent at 3 and a
    // change has since made m_changes 4, m_answered becomes 3, another ask goes out for 4, and
    // waiters woken below go back to sleep.
    m_answered = m_askedFor;
    // Changes reported while the answer was on its way need an answer of their own.
    if (m_answered != m_changes)
        refreshDefaultSource();
    signal();
}

} // namespace orivox::platform::pulse
