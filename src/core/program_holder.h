#pragma once
// The one rule by which the program's program-wide objects are reached. Code that is not handed
// such an object (CSyncManager::GetInstance, CAttentionLog::GetInstance, CFocusManager::GetInstance,
// GetSkinManager, GetUrlProtocolRegistrar, CEnclosureManager::GetInstance, CDlg_Enclosure::Open,
// GetBrowserHost, CVexoExternal::Instance, CVEXOApp::Instance) reaches it through a holder that the object's
// owner makes and ends: in the program the composition root (src/app) and the main window it makes, in a test
// or benchmark program the program itself. An accessor answers the object of the innermost holder of its kind
// that is alive: the one made last; when that one ends, the one made before it answers again. Before the
// owner made its holder and after it ended it, the accessor answers null.
//
// A holder either makes its object on first use (CProgramMadeOnUse: the attention log, the
// download manager and its dialog, the skin manager, the URL-scheme registrar) or holds an object its owner
// made and keeps (CProgramObject: the synchronisation manager, the focus manager, the browser host, the
// pages' scripting object, the application object). Either kind leaves the chain before its object ends, so
// code that the object's end runs finds the outer holder's object or none, never the one ending.
//
// User-interface thread only.

#include <functional>
#include <memory>
#include <utility>

template <typename Holder>
class CProgramHolder {
public:
    // The innermost holder alive; null when there is none.
    static Holder* Current() { return static_cast<Holder*>(innermost_); }

    CProgramHolder(const CProgramHolder&) = delete;
    CProgramHolder& operator=(const CProgramHolder&) = delete;

protected:
    CProgramHolder() : outer_(innermost_) { innermost_ = this; }
    ~CProgramHolder() { Leave(); }

    bool HasLeft() const { return left_; }

    // Takes the holder out of the chain now (once): its accessor no longer answers its object,
    // while the holder ends what it owns.
    void Leave()
    {
        if (left_)
            return;
        left_ = true;
        // Holders normally end innermost first; one that ends out of turn leaves the chain whole.
        if (innermost_ == this) {
            innermost_ = outer_;
            return;
        }
        for (CProgramHolder* holder = innermost_; holder != nullptr; holder = holder->outer_) {
            if (holder->outer_ == this) {
                holder->outer_ = outer_;
                return;
            }
        }
    }

private:
    CProgramHolder* outer_;
    bool left_ = false;
    // A plain pointer: null before any holder is made, also while one of static storage is made.
    inline static CProgramHolder* innermost_ = nullptr;
};

// Holds an object as the program's. The object is the owner's, kept elsewhere (the owner ends the
// holder before the object), or the holder's own when it is given one to keep.
template <typename T>
class CProgramObject : public CProgramHolder<CProgramObject<T>> {
public:
    explicit CProgramObject(T& object) : object_(object) {}
    explicit CProgramObject(std::unique_ptr<T> object) : owned_(std::move(object)), object_(*owned_) {}
    // An object of its own ends after it is no longer the program's.
    ~CProgramObject()
    {
        this->Leave();
        owned_.reset();
    }

    T& Get() const { return object_; }

    // The object of the innermost holder alive; null when there is none.
    static T* Held()
    {
        CProgramObject* holder = CProgramObject::Current();
        return holder != nullptr ? &holder->object_ : nullptr;
    }

private:
    std::unique_ptr<T> owned_;
    T& object_;
};

// Makes its object on first use and holds it as the program's until the holder ends. Its end
// (End, or the holder's destruction) takes it out of the chain first and then ends the object:
// whatever that end asks of the accessor gets the outer holder's object or null, and an ended
// holder makes nothing again, so no second object is made behind the program's back.
template <typename T>
class CProgramMadeOnUse : public CProgramHolder<CProgramMadeOnUse<T>> {
public:
    // Makes the object; null when none can be made now (asked again at the next use).
    using Maker = std::function<std::unique_ptr<T>()>;
    // Runs once the object is made and held, so what it does may reach the object through the
    // accessor.
    using Ready = std::function<void(T&)>;

    explicit CProgramMadeOnUse(
        Maker make = [] { return std::make_unique<T>(); }, Ready ready = {})
        : state_(std::make_shared<State>(std::move(make), std::move(ready)))
    {
    }
    ~CProgramMadeOnUse() { End(); }

    // The object, made now when there is none; null once the holder ended, while the object is
    // being made, and when the maker makes none. A maker that throws is asked again at the next
    // use, and so is one whose ready step throws. The holder may end, or be destroyed, while its
    // maker or the object's ready step runs: the object, the maker and the ready step stay whole
    // until that step has returned, then the object ends and nothing of the holder is touched.
    T* Get()
    {
        if (state_->object || state_->making || state_->ended)
            return state_->object.get();
        // The steps below may destroy the holder: from the first one on only `state` is used.
        const std::shared_ptr<State> state = state_;
        std::unique_ptr<T> made;
        {
            const Flag making(state->making);
            made = state->make();
        }
        if (!made || state->ended)
            return nullptr;
        state->object = std::move(made);
        if (state->ready) {
            // An object whose ready step threw was never set up: it is not handed out, and the
            // next use makes one anew.
            bool readied = false;
            const Flag readying(state->readying, [&state, &readied] {
                if (state->ended || !readied)
                    state->object.reset();
            });
            state->ready(*state->object);
            readied = true;
        }
        return state->object.get();
    }
    T* Existing() const { return state_->object.get(); }

    // Ends the holder: out of the chain, then its object (if one was made) ends. Once only. Asked
    // from the maker or the object's ready step, the object ends when that step returns.
    void End()
    {
        this->Leave();
        state_->ended = true;
        if (state_->making || state_->readying)
            return;
        std::unique_ptr<T> ending = std::move(state_->object);
        ending.reset();
    }

    // The innermost holder's object, made now when there is none; null when no holder is alive.
    static T* Made()
    {
        CProgramMadeOnUse* holder = CProgramMadeOnUse::Current();
        return holder != nullptr ? holder->Get() : nullptr;
    }
    // The innermost holder's object when it was made; nothing is made.
    static T* Held()
    {
        const CProgramMadeOnUse* holder = CProgramMadeOnUse::Current();
        return holder != nullptr ? holder->Existing() : nullptr;
    }
    // Ends the innermost holder alive (the program's end of its object).
    static void EndInnermost()
    {
        if (CProgramMadeOnUse* holder = CProgramMadeOnUse::Current())
            holder->End();
    }

private:
    // What a step under way still uses, shared with it so that it outlives a holder destroyed
    // from inside the step.
    struct State {
        State(Maker m, Ready r) : make(std::move(m)), ready(std::move(r)) {}
        Maker make;
        Ready ready;
        std::unique_ptr<T> object;
        bool ended = false;
        bool making = false;
        bool readying = false;
    };

    // Set while a step runs, cleared when it ends (by a throw too), then `after` runs.
    class Flag {
    public:
        explicit Flag(bool& flag, std::function<void()> after = {}) : flag_(flag), after_(std::move(after))
        {
            flag_ = true;
        }
        ~Flag()
        {
            flag_ = false;
            if (after_)
                after_();
        }
        Flag(const Flag&) = delete;
        Flag& operator=(const Flag&) = delete;

    private:
        bool& flag_;
        std::function<void()> after_;
    };

    std::shared_ptr<State> state_;
};
