#pragma once
// The parameter values that switch every module of the effect chain on, for the benchmarks of
// the chain, the engine and the whole processor.
#include <cstdint>
#include <utility>

namespace enginebench {

// Plain values, by parameter id.
inline constexpr std::pair<std::uint32_t, double> kEveryModuleOn[] = {
    {1206, 1.0},  {1000, 30.0},                                           // Micro
    {1207, 1.0},  {1001, 30.0},                                           // Clone
    {1172, 1.0},  {1002, 30.0},                                           // Scatter
    {1173, 1.0},  {1003, 30.0}, {1133, 4.0},                              // Whisper
    {1194, 1.0},  {1138, 40.0},                                           // ambience
    {1068, 1.0},  {1110, 12.0},                                           // unison layers
    {1192, 1.0},  {1056, 50.0}, {1060, 50.0}, {1148, 1.0},  {1152, 1.0},  // motion
    {1208, 20.0}, {1069, 1.0},  {1070, -0.3},                             // rotation, auto phase align, phase fine
    {1071, 1.0},  {1075, 32.0},                                           // main reverb with all its reflections
    {1125, 1.0},  {1234, 3.0},                                            // finishing reverb with its equaliser
    {1238, 1.0},  {1103, 1.0},  {1160, 1.0},  {1166, 1.0},                // compressors and self duck
    {1229, 80.0}, {1041, 3.0},  {1176, -3.0}, {1050, 60.0}, {1054, 2.0}, {1216, -2.0},  // equalisers
};

}  // namespace enginebench
