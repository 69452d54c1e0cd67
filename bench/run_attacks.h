// Attacks on what the server does with courses and runs (server_attacks
// runs them by name): pings, a course of turned rods, large lists of games
// and large finishes that never end.
#pragma once

namespace Attack {

void pings();
void rods();
void myGames();
void largeFinishes();

}  // namespace Attack
