// The dense map of the drawing benchmarks: 100,000 parts of the studio's
// sizes scattered through the space above the plate, a quarter turned, half
// textured ("tile"), positions to the thousandth.
#pragma once

#include "engine/map.h"

#include <cmath>
#include <random>

namespace DenseMap {

inline const Engine::Map& map() {
    static const Engine::Map dense = [] {
        std::mt19937 rng(26);
        auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        Engine::Map map;
        for (int i = 0; i < 100000; ++i) {
            Engine::Part p;
            p.id = i + 1;
            p.p = {std::round(uniform(-78, 78) * 1000) / 1000, std::round(uniform(0.6, 40) * 1000) / 1000,
                   std::round(uniform(-78, 78) * 1000) / 1000};
            p.s = {double(1 + rng() % 8), 1.2, double(1 + rng() % 8)};
            if (i % 4 == 0) p.r = {0, double(rng() % 4) * 90, 0};
            p.c = Engine::COLORS[rng() % 10].second;
            p.t = i % 2 ? "tile" : "";
            map.parts.push_back(p);
        }
        return map;
    }();
    return dense;
}

}  // namespace DenseMap
