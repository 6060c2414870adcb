#pragma once
// The base of a holder of a program-wide object: the program's wiring makes the holder and owns
// it, and the object's accessor answers through the holder made first and still alive (none
// before the wiring made it, none after it ended). Holder is the derived class.
//
// User-interface thread only.

template <typename Holder>
class CProgramHolder {
public:
    static Holder* Current() { return current_; }

    CProgramHolder(const CProgramHolder&) = delete;
    CProgramHolder& operator=(const CProgramHolder&) = delete;

protected:
    CProgramHolder()
    {
        if (current_ == nullptr)
            current_ = static_cast<Holder*>(this);
    }
    ~CProgramHolder()
    {
        if (current_ == static_cast<Holder*>(this))
            current_ = nullptr;
    }

private:
    inline static Holder* current_ = nullptr;
};
