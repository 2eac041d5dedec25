#pragma once
// A test's own client of an X display (an Xvfb the test started): a small
// window of its own, and key presses and clicks that the display makes as a
// person's (XTEST), which reach whichever client the display gives them to:
// the focused window, the window under the pointer, or a client that holds
// the keyboard or the mouse. Printable ASCII and a few named keys only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

class XClient
{
public:
    static constexpr quint32 kReturn = 0xff0d;
    static constexpr quint32 kEscape = 0xff1b;
    static constexpr quint32 kTab = 0xff09;
    static constexpr quint32 kBackSpace = 0xff08;
    static constexpr quint32 kDown = 0xff54;
    static constexpr quint32 kShift = 0xffe1; // Shift_L
    static constexpr quint32 kAlt = 0xffe9;   // Alt_L
    static constexpr quint32 kCtrl = 0xffe3;  // Control_L

    explicit XClient(const QByteArray &display) : m_connection(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_firstKeycode = setup->min_keycode;
        const auto mapping = reply(xcb_get_keyboard_mapping_reply(
            m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode,
                                     quint8(setup->max_keycode - setup->min_keycode + 1)),
            nullptr));
        if (!mapping)
            return;
        m_perKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool valid() const { return m_screen && m_perKeycode > 0; }

    // Shows a window of its own, `width` by `height` at `x`, `y`, that no
    // window manager places; true once the display has shown it.
    bool showWindow(int x, int y, int width, int height)
    {
        m_window = xcb_generate_id(m_connection);
        m_x = x + width / 2;
        m_y = y + height / 2;
        const quint32 values[] = {m_screen->white_pixel, 1,
                                  XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS |
                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_screen->root, qint16(x), qint16(y),
                          quint16(width), quint16(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
        return receives(XCB_MAP_NOTIFY, 10000);
    }

    // Types `text` as key presses, with Shift where the key wants it.
    void type(const QString &text)
    {
        for (const QChar c : text)
            press(c.unicode());
    }

    // Presses and lets go the key of `keysym` (a printable ASCII character
    // is its own keysym), with the modifier key `held` held down (kShift,
    // kAlt) where one is given.
    void press(quint32 keysym, quint32 held = 0)
    {
        bool shifted = false;
        const quint8 keycode = keycodeOf(keysym, shifted);
        bool unused = false;
        const quint8 shift = keycodeOf(kShift, unused);
        const quint8 modifier = held ? keycodeOf(held, unused) : 0;
        shifted = shifted || held == kShift;
        if (keycode == 0 || (shifted && shift == 0) || (held && modifier == 0))
            return;
        if (shifted)
            fake(XCB_KEY_PRESS, shift);
        if (held && held != kShift)
            fake(XCB_KEY_PRESS, modifier);
        fake(XCB_KEY_PRESS, keycode);
        fake(XCB_KEY_RELEASE, keycode);
        if (held && held != kShift)
            fake(XCB_KEY_RELEASE, modifier);
        if (shifted)
            fake(XCB_KEY_RELEASE, shift);
        sync();
    }

    // Asks every window that process `pid` shows to close, as a window
    // manager does when its close button is pressed.
    void closeWindowsOf(pid_t pid)
    {
        const auto protocols = atom("WM_PROTOCOLS");
        const auto deleteWindow = atom("WM_DELETE_WINDOW");
        for (const xcb_window_t window : windowsOf(pid).value_or(std::vector<xcb_window_t>{})) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = deleteWindow;
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&message));
        }
        sync();
    }

    // Moves the pointer onto its own window and clicks there; gives its
    // window the keyboard and presses a key. Whether its window received
    // each within `ms`: another client that holds the mouse or the keyboard
    // takes them instead.
    bool takesAClick(int ms)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, qint16(m_x),
                            qint16(m_y), 0);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        sync();
        return receives(XCB_BUTTON_PRESS, ms);
    }
    bool takesAKey(int ms)
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        press('k');
        return receives(XCB_KEY_PRESS, ms);
    }

    // The windows that process `pid` shows on the screen (mapped, as its
    // toolkit names their process); -1 when the display cannot tell.
    int windowsShownBy(pid_t pid)
    {
        const auto found = windowsOf(pid);
        return found ? int(found->size()) : -1;
    }

    // The windows that process `pid` shows on the screen; none where the
    // display cannot tell.
    std::vector<xcb_window_t> shownWindowsOf(pid_t pid)
    {
        return windowsOf(pid).value_or(std::vector<xcb_window_t>{});
    }

    // Tells `window` that a grab gave it the keyboard, as the display tells
    // the window of a list that shows; word that comes late where its
    // process hid the list again before it took that word.
    void tellOfAGrab(xcb_window_t window)
    {
        xcb_focus_in_event_t focused{};
        focused.response_type = XCB_FOCUS_IN;
        focused.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        focused.event = window;
        focused.mode = XCB_NOTIFY_MODE_GRAB;
        char event[32] = {};
        std::memcpy(event, &focused, sizeof focused);
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_FOCUS_CHANGE, event);
        sync();
    }

    // How many windows process `pid` has made, shown or not.
    int windowsMadeBy(pid_t pid)
    {
        const auto found = windowsOf(pid, false);
        return found ? int(found->size()) : -1;
    }

    // Whether a window of process `pid` has the keyboard.
    bool focusIsWith(pid_t pid)
    {
        const auto focus =
            reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        const auto shown = windowsOf(pid);
        if (!focus || !shown)
            return false;
        for (xcb_window_t window = focus->focus; window != XCB_NONE && window != m_screen->root;) {
            if (std::find(shown->begin(), shown->end(), window) != shown->end())
                return true;
            const auto tree =
                reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            window = tree ? tree->parent : xcb_window_t(XCB_NONE);
        }
        return false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        const auto interned = reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, quint16(std::strlen(name)), name), nullptr));
        return interned ? interned->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::optional<std::vector<xcb_window_t>> windowsOf(pid_t pid, bool shownOnly = true)
    {
        std::vector<xcb_window_t> found;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const auto tree =
            reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr));
        if (pidAtom == XCB_ATOM_NONE || !tree)
            return std::nullopt;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto attributes = reply(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            const auto property = reply(xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            if (!attributes || (shownOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE) || !property ||
                xcb_get_property_value_length(property.get()) < 4)
                continue;
            quint32 owner = 0;
            std::memcpy(&owner, xcb_get_property_value(property.get()), sizeof owner);
            if (owner == quint32(pid))
                found.push_back(children[i]);
        }
        return found;
    }

    template <typename T> static std::unique_ptr<T, decltype(&std::free)> reply(T *got)
    {
        return {got, &std::free};
    }

    quint8 keycodeOf(quint32 keysym, bool &shifted) const
    {
        for (size_t i = 0; m_perKeycode > 0 && i < m_keysyms.size(); ++i)
            if (m_keysyms[i] == keysym && i % m_perKeycode < 2) {
                shifted = i % m_perKeycode == 1;
                return quint8(m_firstKeycode + i / m_perKeycode);
            }
        return 0;
    }

    // A key press comes a millisecond after what went before it: the
    // toolkit takes a release and a press of the same moment for a key
    // held down and repeating.
    void fake(quint8 type, quint8 detail)
    {
        const quint32 delayMs = type == XCB_KEY_PRESS ? 1 : 0;
        xcb_test_fake_input(m_connection, type, detail, delayMs, XCB_NONE, 0, 0, 0);
    }

    // Returns once the display has dealt with every request sent.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Whether an event of `type` comes for its window within `ms`.
    bool receives(quint8 type, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool found = (event->response_type & 0x7f) == type;
                std::free(event);
                if (found)
                    return true;
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            QThread::msleep(10);
        }
        return false;
    }

    xcb_connection_t *m_connection;
    xcb_screen_t *m_screen = nullptr;
    xcb_window_t m_window = 0;
    int m_x = 0;
    int m_y = 0;
    quint8 m_firstKeycode = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};

} // namespace testsupport
