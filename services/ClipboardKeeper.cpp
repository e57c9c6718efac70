#include "services/ClipboardKeeper.h"

#include "platform/keys/Pasteboard.h"

namespace orivox {

ClipboardKeeper::ClipboardKeeper(platform::Pasteboard& pasteboard, QObject* parent)
    : QObject(parent), m_pasteboard(pasteboard) {
    m_restoreTimer.setSingleShot(true);
    connect(&m_restoreTimer, &QTimer::timeout, this, [this] { restoreNow(); });
}

ClipboardKeeper::~ClipboardKeeper() {
    m_pasteboard.onNextRead({});
}

void ClipboardKeeper::remember() {
    // What a pending restore puts back is what is kept.
    if (m_restoreTimer.isActive() && restoreNow()) {
        return;
    }
    m_saved = m_pasteboard.contents();
    m_remembered = true;
    m_rememberedAt = m_pasteboard.changeCount();
}

void ClipboardKeeper::prepareForPaste() {
    // The previous paste's text is not what the user had.
    if (m_restoreTimer.isActive() && restoreNow()) {
        return;
    }
    if (!m_remembered || m_pasteboard.changeCount() != m_rememberedAt) {
        // The user copied something while speaking or reviewing: that is what they have now.
        m_saved = m_pasteboard.contents();
        m_remembered = true;
        m_rememberedAt = m_pasteboard.changeCount();
    }
}

void ClipboardKeeper::restoreAfterPaste() {
    if (!m_remembered) {
        return;
    }
    m_pastedAt = m_pasteboard.changeCount();
    m_pasteboard.onNextRead([this] {
        if (m_restoreTimer.isActive()) {
            m_restoreTimer.start(readGraceMs);
        }
    });
    m_restoreTimer.start(restoreBoundMs);
}

void ClipboardKeeper::forget() {
    m_restoreTimer.stop();
    m_pasteboard.onNextRead({});
    m_saved.reset();
    m_remembered = false;
}

bool ClipboardKeeper::restoreNow() {
    m_restoreTimer.stop();
    m_pasteboard.onNextRead({});
    const bool ours = m_pasteboard.changeCount() == m_pastedAt;
    if (ours) {
        if (m_saved) {
            m_pasteboard.setContents(*m_saved);
        } else {
            m_pasteboard.clearContents();
        }
    }
    // Kept (and still remembered): the next dictation of the same session may need it
    // again, and nothing but a change of the clipboard makes it stale.
    m_rememberedAt = m_pasteboard.changeCount();
    Q_EMIT restoreFinished(ours);
    return ours;
}

} // namespace orivox
