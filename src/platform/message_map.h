#pragma once
// Message handler tables, one per window class, chained to the table of the base class.
//
//   const platform::MessageMap* CMyPane::messageMap() const
//   {
//       static const platform::MessageMap map = platform::MessageMapOf<CMyPane>(Window::messageMap())
//           .on(WM_VEXO_FEEDDONE, &CMyPane::OnFeedDone)
//           .onCommand(IDC_REFRESH, &CMyPane::OnRefresh)
//           .onNotify(NM_DBLCLK, IDC_TREE, &CMyPane::OnTreeDblClk)
//           .build();
//       return &map;
//   }
//
// The derived table is searched first; the first entry that matches handles the message.

#include "platform/message_types.h"

#include <QString>
#include <functional>
#include <vector>

namespace platform {

class WindowBase;

UINT RegisterWindowMessage(const QString& name);

class MessageMap {
public:
    // Returns true when the entry took the message; `result` is then the message's result.
    using Handler =
        std::function<bool(WindowBase& window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

    MessageMap() = default;
    MessageMap(const MessageMap* base, std::vector<Handler> entries)
        : base_(base), entries_(std::move(entries))
    {
    }

    const MessageMap* base() const { return base_; }

    // This table and then its bases; false when no entry took the message.
    bool dispatch(WindowBase& window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) const;

private:
    const MessageMap* base_ = nullptr;
    std::vector<MessageMap::Handler> entries_;
};

// Builds the table of window class T (T derives from WindowBase).
template <class T>
class MessageMapOf {
public:
    explicit MessageMapOf(const MessageMap* base) : base_(base) {}

    // A message by number: the handler gets both parameters and returns the result.
    MessageMapOf& on(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
    {
        entries_.push_back([message, handler](WindowBase& w, UINT m, WPARAM wp, LPARAM lp, LRESULT& r) {
            if (m != message)
                return false;
            r = (static_cast<T&>(w).*handler)(wp, lp);
            return true;
        });
        return *this;
    }

    // A registered message, looked up by name when the table is built.
    MessageMapOf& onRegistered(const QString& name, LRESULT (T::*handler)(WPARAM, LPARAM))
    {
        return on(RegisterWindowMessage(name), handler);
    }

    // WM_COMMAND from a menu, an accelerator or a button click (codes 0 and 1) with control id `id`.
    MessageMapOf& onCommand(int id, void (T::*handler)())
    {
        entries_.push_back([id, handler](WindowBase& w, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
            if (m != WM_COMMAND || static_cast<int>(LoWord(wp)) != (id & 0xFFFF) || HiWord(wp) > 1)
                return false;
            (static_cast<T&>(w).*handler)();
            r = 0;
            return true;
        });
        return *this;
    }

    // WM_COMMAND with ids first..last (codes 0 and 1); the handler gets the id.
    MessageMapOf& onCommandRange(int first, int last, void (T::*handler)(UINT id))
    {
        entries_.push_back([first, last, handler](WindowBase& w, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
            const int id = static_cast<int>(LoWord(wp));
            if (m != WM_COMMAND || id < first || id > last || HiWord(wp) > 1)
                return false;
            (static_cast<T&>(w).*handler)(static_cast<UINT>(id));
            r = 0;
            return true;
        });
        return *this;
    }

    // WM_COMMAND notification `code` (EN_CHANGE, LBN_DBLCLK...) from the child control `id`.
    MessageMapOf& onControl(UINT code, int id, void (T::*handler)())
    {
        entries_.push_back([code, id, handler](WindowBase& w, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
            if (m != WM_COMMAND || static_cast<int>(LoWord(wp)) != (id & 0xFFFF) ||
                HiWord(wp) != (code & 0xFFFF))
                return false;
            (static_cast<T&>(w).*handler)();
            r = 0;
            return true;
        });
        return *this;
    }

    // WM_NOTIFY with `code` from the child control `id`; the handler may set the result.
    MessageMapOf& onNotify(UINT code, int id, void (T::*handler)(NotifyHeader*, LRESULT*))
    {
        entries_.push_back([code, id, handler](WindowBase& w, UINT m, WPARAM, LPARAM lp, LRESULT& r) {
            auto* header = reinterpret_cast<NotifyHeader*>(lp);
            if (m != WM_NOTIFY || header == nullptr || header->code != code ||
                header->idFrom != static_cast<uintptr_t>(id))
                return false;
            r = 0;
            (static_cast<T&>(w).*handler)(header, &r);
            return true;
        });
        return *this;
    }

    MessageMap build() { return MessageMap(base_, std::move(entries_)); }

private:
    const MessageMap* base_;
    std::vector<MessageMap::Handler> entries_;
};

}  // namespace platform
