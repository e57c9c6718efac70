#pragma once

#include <QJSEngine>
#include <QtGlobal>

namespace orivox {

// The one object of type T that the composition root hands to QML as a singleton. QML's
// engine calls the type's static create() on first use; create() returns forQml(), which
// gives the engine the object without its ownership (the engine would otherwise delete it
// with itself). The object is set before any QML that uses it loads.
template <typename T> class QmlInstance {
public:
    static void set(T* object) { s_object = object; }
    [[nodiscard]] static T* get() { return s_object; }
    // For T's destructor: forgets `object` if it is the one set.
    static void release(const T* object) {
        if (s_object == object) {
            s_object = nullptr;
        }
    }
    // The object for the engine; null, and a warning naming `type`, when none was set.
    [[nodiscard]] static T* forQml(const char* type) {
        if (!s_object) {
            qWarning("%s used in QML before the application set it", type);
            return nullptr;
        }
        QJSEngine::setObjectOwnership(s_object, QJSEngine::CppOwnership);
        return s_object;
    }

private:
    static inline T* s_object = nullptr;
};

} // namespace orivox
