/*
 * Starts the client draining the stream on construction, then keeps only the stream and the
 * future, which is all stopping needs.
 */
#include "AudioSendLoop.h"

#include "AudioPacketStream.h"
#include "services/DeepgramService.h"

namespace orivox {

// The client is given m_stream, not the moved-from parameter, so m_stream must stay declared
// before m_completion.
AudioSendLoop::AudioSendLoop(std::shared_ptr<AudioPacketStream> stream, DeepgramService& client)
    : m_stream(std::move(stream)), m_completion(client.drainAudio(m_stream)) {}

AudioSendLoop::~AudioSendLoop() {
    stop();
}

void AudioSendLoop::stop() {
    m_stream->abandon();
}

} // namespace orivox
