// Every abstract interface of the attribute kinds, one include for code that uses
// many of them. Each kind is the base set (has/attribute.h) plus the operations of its
// kind, and all code outside the attribute package sees attributes only through
// these. The kinds are declared by group:
//
//   has/identity.h  Alias, Description, Gender, Name, Narrative, OnAction, OnCleanup,
//                   OnReset, Writing
//   has/places.h    Barrier, Door, Exits, Inventory, Locate, Start
//   has/body.h      Body, Holdable, Wearable, Wieldable (Slotable), Holding, Wearing,
//                   Wielding
//   has/timed.h     Action, Cleanup, Reset
//   has/player.h    Health, Player (and PromptStyle)
//   has/vetoes.h    Vetoes (and Veto)
//   has/hooks.h     LoadHook, ResetHook, SaveHook
//
// Handles: things are ThingPtr; an Inventory* is a plain pointer that never owns (the
// inventory lives as long as the thing that carries it); null is "no inventory".
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL), and only Locate and the
// parent link guard themselves.
#pragma once

#include "has/body.h"
#include "has/hooks.h"
#include "has/identity.h"
#include "has/places.h"
#include "has/player.h"
#include "has/timed.h"
#include "has/vetoes.h"
