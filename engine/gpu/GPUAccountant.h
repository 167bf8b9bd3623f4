#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/text/String.h"

namespace zkt {

// The count of GPU memory held in vertex buffers (kind 0), index buffers
// (kind 1) and textures (kind 2), against one budget. It decides nothing:
// texture claims ask it whether a texture fits and reserve its bytes while
// it is being made.
class IGPUAccountant {
public:
    enum Kind : int { vertex = 0, index = 1, texture = 2 };

    // What clients that only ask and reserve see.
    class IClient {
    public:
        virtual int64_t usage(int kind) const = 0;
        virtual int64_t totalUsage() const = 0;
        virtual void logUsage() const = 0;
        virtual bool canAllocate(uint64_t bytes) const = 0;
        virtual void addPending(int64_t bytes, int kind) = 0;

    protected:
        ~IClient() = default;
    };

    virtual void addUsage(int64_t bytes, int kind) = 0;
    virtual void setBudget(uint64_t bytes) = 0;
    virtual std::shared_ptr<IClient> client() = 0;
    virtual int64_t usage(int kind) const = 0;
    virtual void addPending(int64_t bytes, int kind) = 0;
    virtual int64_t totalUsage() const = 0;
    virtual bool canAllocate(uint64_t bytes) const = 0;
    virtual void logUsage() const = 0;

protected:
    ~IGPUAccountant() = default;
};

class GPUAccountant final : public IGPUAccountant,
                            public IGPUAccountant::IClient,
                            public std::enable_shared_from_this<GPUAccountant> {
public:
    static std::shared_ptr<GPUAccountant> create() { return std::make_shared<GPUAccountant>(); }

    void addUsage(int64_t bytes, int kind) override;
    void setBudget(uint64_t bytes) override { _budget.store(bytes); }
    uint64_t budget() const { return _budget.load(); }
    // Shares ownership with the accountant (bad_weak_ptr when no shared
    // pointer owns it).
    std::shared_ptr<IGPUAccountant::IClient> client() override;
    int64_t usage(int kind) const override;
    int64_t pending(int kind) const;
    void addPending(int64_t bytes, int kind) override;
    int64_t totalUsage() const override;
    // True when the total, the reservations and `bytes` fit the budget.
    bool canAllocate(uint64_t bytes) const override;
    void logUsage() const override;
    // The lines logUsage writes.
    zkc::String usageReport() const;

private:
    static int slot(int kind) { return kind >= 0 && kind < 3 ? kind : 2; }
    std::atomic<uint64_t> _budget{0};
    std::atomic<int64_t> _used[3] = {0, 0, 0};
    std::atomic<int64_t> _pending[3] = {0, 0, 0};
};

} // namespace zkt
