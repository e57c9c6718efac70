/*
 * Forwards calls to an Actor on a private thread and brings the results back as futures or
 * coroutines. post() queues an operation together with a promise, and outcome() awaits the
 * matching future without blocking the caller's event loop. start(), finish() and cancel() combine
 * the two, while send() and drainAudio() hand out the bare future. Because these calls all queue
 * to the same actor, those made from one thread run in the order made.
 */
#include "services/DeepgramService.h"

#include "services/deepgram/Actor.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>

namespace orivox {

using deepgram::Actor;

DeepgramService::ServiceError::ServiceError(Kind kind, QString description)
    : UserFacingError(std::move(description)), m_kind(kind) {}

DeepgramService::ServiceError DeepgramService::ServiceError::server(QString text) {
    return ServiceError(Kind::server, std::move(text));
}

DeepgramService::ServiceError DeepgramService::ServiceError::notConnected() {
    return ServiceError(Kind::notConnected, QCoreApplication::translate(
                                                "SpeechService", "Speech service isn't connected"));
}

DeepgramService::ServiceError DeepgramService::ServiceError::noTranscript() {
    return ServiceError(Kind::noTranscript,
                        QCoreApplication::translate("SpeechService", "No speech was transcribed"));
}

DeepgramService::ConnectionError::ConnectionError(Reason reason, QString description,
                                                  std::optional<int> httpStatus)
    : PlatformError(std::move(description)), m_reason(reason), m_httpStatus(httpStatus) {}

namespace {

// Waits on the calling thread's event loop, so the awaiting coroutine resumes where it
// was. A future cancelled without a result means the service went away meanwhile.
template <typename T> QCoro::Task<T> outcome(QFuture<T> future) {
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        watcher.setFuture(future);
        // Checked again because the operation may have finished while the watcher was being
        // attached. If it ends after this check, the finished signal still arrives through this
        // thread's event loop, so the wait cannot miss it.
        if (!future.isFinished())
            co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    future.waitForFinished(); // rethrows the operation's error
    // A void future has no result to miss: if the service goes away, start() and cancel() return
    // normally, while finish() throws notConnected.
    if constexpr (!std::is_void_v<T>) {
        if (future.resultCount() == 0)
            throw DeepgramService::ServiceError::notConnected();
        co_return future.result();
    }
}

// Runs the operation on the actor's thread. For void, the future finishes as soon as the operation
// returns; otherwise the operation receives the promise and completes it when its result is ready.
// Dropping the last reference to an unfinished promise cancels the future, which is how a call
// that never ran ends.
template <typename T, typename Operation> QFuture<T> post(Actor* actor, Operation operation) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    QMetaObject::invokeMethod(
        actor,
        [actor, promise, operation = std::move(operation)]() mutable {
            if constexpr (std::is_void_v<T>) {
                promise->start();
                operation(*actor);
                promise->finish();
            } else {
                operation(*actor, std::move(promise));
            }
        },
        Qt::QueuedConnection);
    return future;
}

} // namespace

DeepgramService::DeepgramService(QString endpoint, QObject* parent)
    : QObject(parent), m_thread(new QThread), m_actor(new Actor(std::move(endpoint))) {
    m_thread->setObjectName(QStringLiteral("DeepgramService"));
    m_actor->moveToThread(m_thread);
    m_thread->start();
}

DeepgramService::~DeepgramService() {
    // The actor and its sockets must die on their own thread; queued behind every call
    // already made, so those run (or are dropped) first.
    QMetaObject::invokeMethod(
        m_actor,
        [actor = m_actor, thread = m_thread] {
            delete actor;
            thread->quit();
        },
        Qt::QueuedConnection);
    // Blocks until the queued deletion has run and the event loop has quit; deleting a QThread
    // that still runs would abort the program.
    m_thread->wait();
    delete m_thread;
}

QCoro::Task<void> DeepgramService::start(QString apiKey, int sampleRate,
                                         TranscriptHandler onTranscript, FailureHandler onFailure,
                                         StreamOptions options) {
    // QCoro tasks start eagerly, so the operation is queued by the call itself, before the task is
    // awaited.
    auto future = post<void>(m_actor, [apiKey = std::move(apiKey), sampleRate,
                                       onTranscript = std::move(onTranscript),
                                       onFailure = std::move(onFailure),
                                       options = std::move(options)](Actor& actor) mutable {
        actor.start(apiKey, sampleRate, std::move(onTranscript), std::move(onFailure), options);
    });
    co_await outcome(std::move(future));
}

QFuture<void> DeepgramService::send(QByteArray packet) {
    return post<void>(m_actor, [packet = std::move(packet)](Actor& actor) { actor.send(packet); });
}

QFuture<void> DeepgramService::drainAudio(std::shared_ptr<AudioSource> source) {
    // post<void>() would finish the future when the operation returns; here the actor receives the
    // promise itself, so the future can last as long as the draining.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Unrun when the service goes away first: the promise then ends cancelled.
    QMetaObject::invokeMethod(
        m_actor,
        [actor = m_actor, source = std::move(source), promise = std::move(promise)]() mutable {
            actor->drainAudio(std::move(source), std::move(promise));
        },
        Qt::QueuedConnection);
    return future;
}

QCoro::Task<QString> DeepgramService::finish() {
    auto future = post<QString>(
        m_actor, [](Actor& actor, auto promise) { actor.finish(std::move(promise)); });
    co_return co_await outcome(std::move(future));
}

QCoro::Task<void> DeepgramService::cancel() {
    auto future = post<void>(m_actor, [](Actor& actor) { actor.cancel(); });
    co_await outcome(std::move(future));
}

} // namespace orivox
