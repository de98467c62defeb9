#pragma once

#include <QPointer>

namespace quorrel::core {

class Navigator;
class SnackBarHost;

// Where code finds a process-wide view that may or may not exist: the root view attaches its
// navigator and its snack-bar host while it lives; a caller whose own screen has gone asks
// current() and does nothing when it is null.
//
//     if (Navigator *navigator = rootNavigatorKey().current())
//         showDialog(navigator, ...);
template <typename T> class GlobalViewKey final
{
public:
    T *current() const { return m_current.data(); }
    void attach(T *view) { m_current = view; }
    // Only the view that is attached detaches itself.
    void detach(const T *view)
    {
        if (m_current == view)
            m_current = nullptr;
    }

private:
    QPointer<T> m_current;
};

// Created on first use, kept for the life of the process.
GlobalViewKey<Navigator> &rootNavigatorKey();
GlobalViewKey<SnackBarHost> &rootScaffoldMessengerKey();

} // namespace quorrel::core
