#pragma once

// Internal to the PulseAudio backend: keeps libpulse out of the public audio headers.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orivox::platform::pulse {

struct ThreadedMainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const noexcept;
};
struct ContextDeleter {
    void operator()(pa_context* c) const noexcept;
};
struct StreamDeleter {
    void operator()(pa_stream* s) const noexcept;
};
struct OperationDeleter {
    void operator()(pa_operation* o) const noexcept { pa_operation_unref(o); }
};
struct ProplistDeleter {
    void operator()(pa_proplist* p) const noexcept { pa_proplist_free(p); }
};

using ThreadedMainloopPtr = std::unique_ptr<pa_threaded_mainloop, ThreadedMainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

using Clock = std::chrono::steady_clock;

struct SourceDescription {
    std::string name;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_sample_spec spec{};
    bool isMonitor = false;
};

enum class SourceLookup { found, noServer, noDefaultSource, timedOut };

// One client connection to the audio server on its own event thread. The thread runs for
// the life of the object; every libpulse call on the context or its streams is made with
// the lock held (Lock below), and every libpulse callback runs on that thread with the lock
// held. A connection that the server dropped (restart, crash) is replaced by the next
// connect().
class Connection {
public:
    // False when libpulse could not even create its event thread.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    class Lock {
    public:
        explicit Lock(Connection& c) : m_loop(c.m_loop.get()) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    [[nodiscard]] bool isUsable() const { return m_loop != nullptr; }

    // With the lock held. Ready context or none (no server, refused, timed out).
    pa_context* connect(Clock::time_point deadline);

    // With the lock held: the context if it is still connected, else none.
    [[nodiscard]] pa_context* liveContext() const;

    // With the lock held. Waits on the event thread until `done()` or the deadline; true
    // when done. Callbacks must call signal() for the wait to re-check.
    bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline);

    // With the lock held. Waits until the operation finished; false on timeout (the
    // operation is then cancelled).
    bool wait(OperationPtr op, Clock::time_point deadline);

    // With the lock held: the default source and its format, asked afresh.
    SourceLookup defaultSource(Clock::time_point deadline, SourceDescription& out);

    // With the lock held: the source of that name and its format, asked afresh;
    // noDefaultSource when the server has no source of that name.
    SourceLookup sourceByName(const std::string& name, Clock::time_point deadline,
                              SourceDescription& out);

    // With the lock held: the default source and its format as the server last reported
    // them. The first call, and the first after the connection died, connects and asks;
    // from then on the server's change events (default source, sources coming, going or
    // changing) keep the answer current, so a call is answered from memory, waiting only
    // when the server has just reported a change that is not answered yet.
    SourceLookup currentDefaultSource(Clock::time_point deadline, SourceDescription& out);

    // With the lock held: the stored answer is suspect (a stream on that source just
    // failed, and the server's notice of why may still be on its way), so the next
    // currentDefaultSource() waits for a fresh one.
    void recheckDefaultSource();

    // Called on the event thread, lock held, for every change the server reports on a
    // source (once currentDefaultSource() has subscribed to them): the event's type
    // (PA_SUBSCRIPTION_EVENT_NEW, _CHANGE or _REMOVE) and the source's index.
    using SourceEventHandler = std::function<void(int type, std::uint32_t index)>;
    void setSourceEventHandler(SourceEventHandler handler) { m_sourceEvents = std::move(handler); }

    void signal() { pa_threaded_mainloop_signal(m_loop.get(), 0); }
    [[nodiscard]] pa_threaded_mainloop* loop() const { return m_loop.get(); }
    [[nodiscard]] bool isEventThread() const {
        return m_loop && pa_threaded_mainloop_in_thread(m_loop.get());
    }

private:
    void onSubscriptionEvent(pa_subscription_event_type_t event, std::uint32_t index);
    // Asks for the default source unless an answer is on its way (its arrival asks again
    // when more changes came meanwhile).
    void refreshDefaultSource();
    void answerDefaultSource(SourceLookup lookup);

    ThreadedMainloopPtr m_loop;
    ContextPtr m_context;

    // The tracked default source, valid for the current context only.
    bool m_subscribed = false;
    bool m_asking = false;
    std::uint64_t m_changes = 0;  // changes the server reported, counting the first ask
    std::uint64_t m_answered = 0; // the change the stored answer is current for
    SourceLookup m_lookup = SourceLookup::noDefaultSource;
    SourceDescription m_source;
    std::uint64_t m_askedFor = 0; // the change the ask in flight answers
    std::optional<SourceDescription> m_asked;
    SourceEventHandler m_sourceEvents;
};

} // namespace orivox::platform::pulse
