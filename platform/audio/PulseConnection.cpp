#include "platform/audio/PulseConnection.h"

#include "platform/AppIdentity.h"

#include <cstring>

namespace orivox::platform::pulse {

void ThreadedMainloopDeleter::operator()(pa_threaded_mainloop* m) const noexcept {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
}

void ContextDeleter::operator()(pa_context* c) const noexcept {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
}

void StreamDeleter::operator()(pa_stream* s) const noexcept {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        pa_stream_disconnect(s);
    pa_stream_unref(s);
}

Connection::Connection() : m_loop(pa_threaded_mainloop_new()) {
    if (m_loop && pa_threaded_mainloop_start(m_loop.get()) < 0) {
        pa_threaded_mainloop_free(m_loop.release());
    }
}

Connection::~Connection() {
    if (!m_loop)
        return;
    {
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

pa_context* Connection::connect(Clock::time_point deadline) {
    if (!m_loop)
        return nullptr;
    if (pa_context* live = liveContext())
        return live;
    // A context that failed stays failed; a restarted server needs a new one.
    m_context.reset();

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
        context.get(),
        [](pa_context*, void* self) { static_cast<Connection*>(self)->signal(); }, this);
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
    if (!settled || pa_context_get_state(c) != PA_CONTEXT_READY)
        return nullptr;
    m_context = std::move(context);
    return m_context.get();
}

bool Connection::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    if (done())
        return true;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
    const auto remaining =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (remaining.count() <= 0)
        return false;
    // A timer on the event thread wakes the wait at the deadline even if nothing else does.
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(remaining.count()));
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            static_cast<Connection*>(self)->signal();
        },
        this);
    bool result = false;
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

bool Connection::wait(OperationPtr op, Clock::time_point deadline) {
    if (!op)
        return false;
    pa_operation* o = op.get();
    const bool finished =
        waitUntil([o] { return pa_operation_get_state(o) != PA_OPERATION_RUNNING; }, deadline);
    if (!finished)
        pa_operation_cancel(o);
    return finished;
}

SourceLookup Connection::defaultSource(Clock::time_point deadline, SourceDescription& out) {
    pa_context* c = connect(deadline);
    if (!c)
        return Clock::now() >= deadline ? SourceLookup::timedOut : SourceLookup::noServer;

    struct Query {
        Connection* self;
        std::optional<std::string> defaultName;
        std::optional<SourceDescription> source;
    } query{this, {}, {}};

    OperationPtr serverInfo(pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* q) {
            auto* query = static_cast<Query*>(q);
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

    OperationPtr sourceInfo(pa_context_get_source_info_by_name(
        c, query.defaultName->c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* q) {
            auto* query = static_cast<Query*>(q);
            if (eol == 0 && info) {
                query->source = SourceDescription{info->name, info->sample_spec,
                                                  info->monitor_of_sink != PA_INVALID_INDEX};
            }
            query->self->signal();
        },
        &query));
    if (!wait(std::move(sourceInfo), deadline))
        return liveContext() ? SourceLookup::timedOut : SourceLookup::noServer;
    if (!query.source)
        return SourceLookup::noDefaultSource;
    out = *query.source;
    return SourceLookup::found;
}

} // namespace orivox::platform::pulse
