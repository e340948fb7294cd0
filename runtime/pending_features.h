// runtime/pending_features.h
//
// Runtime features the desktop host already calls but that are not built yet. Each is declared
// here under its final name with the contract its callers rely on; runtime/pending_features.cpp
// holds a stand-in body that does the least harmful thing. When a feature lands, its declaration
// moves to the feature's own header and its stand-in is deleted from pending_features.cpp (a
// leftover stand-in shows up at once as a duplicate definition).
//
// Every feature the host calls has landed: the list is empty.
#pragma once
