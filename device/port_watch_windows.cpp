// Windows: COM ports have no folder. A hidden message-only window is told by the system when a
// COM port interface arrives or goes (RegisterDeviceNotification); the COM names the system
// has then (HARDWARE\DEVICEMAP\SERIALCOMM) are compared with the last ones.
#include <QtGlobal>
#if defined(Q_OS_WIN)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <dbt.h>

#include "device/port_watch.h"

namespace tavelin {

namespace {
// GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
constexpr wchar_t kWindowClass[] = L"TavelinPortWatch";

QSet<QString> com_ports() {
    QSet<QString> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0; i < 1024; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        wchar_t data[64];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG got = RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &dataSize);
        if (got == ERROR_NO_MORE_ITEMS) break;
        if (got != ERROR_SUCCESS || type != REG_SZ) continue;
        // Not always ended by a NUL, nor by one only.
        DWORD length = dataSize / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0') --length;
        ports.insert(QString::fromWCharArray(data, int(length)).toUpper());
    }
    RegCloseKey(key);
    return ports;
}
}  // namespace

struct PortWatch::System {
    HWND window = nullptr;
    HDEVNOTIFY notices = nullptr;

    ~System() {
        if (notices) UnregisterDeviceNotification(notices);
        if (window) DestroyWindow(window);
    }

    static LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            auto* watch = reinterpret_cast<PortWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            // Taken up by the event loop, out of the system's call.
            if (watch)
                QMetaObject::invokeMethod(
                    watch, [watch] { watch->compare(com_ports()); }, Qt::QueuedConnection);
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

PortWatch::PortWatch(const QString& folder, QObject* parent)
    : QObject(parent), system_(std::make_unique<System>()) {
    Q_UNUSED(folder);
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &System::onMessage;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = kWindowClass;
    // Once for the process; registering it again fails, harmlessly.
    RegisterClassExW(&type);
    // On this thread, whose event loop takes its messages.
    system_->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      type.hInstance, nullptr);
    if (!system_->window) return;
    SetWindowLongPtrW(system_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    present_ = com_ports();
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    system_->notices =
        RegisterDeviceNotificationW(system_->window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

PortWatch::~PortWatch() = default;

bool PortWatch::active() const { return system_->notices != nullptr; }

}  // namespace tavelin

#endif
