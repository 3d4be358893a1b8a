// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

/// Where a model's time goes: every operator called from the driving thread, outermost only,
/// timed and sorted into layer types, with the floating-point operations of the matrix work
/// counted from the operands' shapes. Works for any model family, as it watches the operators.
class LayerProfile
{
public:
    enum Type
    {
        Conv1d,
        Conv2d,
        ConvTranspose,
        Linear,
        Attention,
        Lstm,
        Stft,
        Norm,
        Elementwise,
        kTypes
    };

    struct Row
    {
        int64_t calls = 0;
        double flops = 0;
        double seconds = 0;
    };

    LayerProfile();
    ~LayerProfile();
    LayerProfile(const LayerProfile&) = delete;
    LayerProfile& operator=(const LayerProfile&) = delete;

    /// Watches the operators of the calling thread until stop() or destruction.
    void start();
    void stop();

    const Row& row(Type type) const { return m_rows[type]; }
    /// The operators sorted into "elementwise, other", by name.
    const std::map<std::string, Row>& otherOperators() const { return m_operators; }
    static const char* name(Type type);
    /// Convolutions, linear layers, attention and LSTM: the work a matrix unit does.
    static bool isMatrix(Type type) { return type <= Lstm; }

private:
    std::array<Row, kTypes> m_rows;
    std::map<std::string, Row> m_operators;
    uint64_t m_handle = 0;
    bool m_running = false;
};
