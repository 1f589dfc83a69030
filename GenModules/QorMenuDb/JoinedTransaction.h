// A named transaction begun unless the connection has one open already,
// which is then joined and left to its owner. One begun here is rolled back
// unless committed; a failing rollback never hides the error that called
// for it. `Owner` is a DbDesc or a DbDescMap.
#pragma once

template <class Owner>
class JoinedTransaction {
  public:
    JoinedTransaction(Owner& owner, const char* name)
        : owner_(owner), began_(owner.BeginTransaction(name, false)) {}
    ~JoinedTransaction() { Rollback(); }
    JoinedTransaction(const JoinedTransaction&) = delete;
    JoinedTransaction& operator=(const JoinedTransaction&) = delete;

    bool Began() const { return began_; }
    void Commit() {
        if (!began_)
            return;
        owner_.EndTransaction(true);
        began_ = false;
    }
    void Rollback() noexcept {
        if (!began_)
            return;
        began_ = false;
        try {
            owner_.EndTransaction(false);
        } catch (...) {
        }
    }

  private:
    Owner& owner_;
    bool began_;
};
