// host/host_notices.h
//
// What start-up has to tell the player beyond the console: problems in config.ini, a settings
// folder that does not exist, a frame-dump folder that could not be made. A desktop start hides
// standard error, so these lines are also shown on the OSD once the game runs, one after another,
// each while no other message is showing (a slot saved meanwhile is not pushed aside).
#pragma once

// Adds a line (cut to what an OSD message holds, at a "; " or a blank where it must be cut).
void HostNoticeQueue(const char* text, int duration_ms);
// The problems the configuration readings found (tzk_config.h), each naming its file by its
// name and line: the first few, then how many more.
void HostNoticeQueueConfigProblems();
// From the main loop: shows the next line when no message is showing.
void HostNoticesTick();
// The lines waiting (for tests).
int HostNoticesPending();
const char* HostNoticeAt(int i);
void HostNoticesResetForTests();

// The longest OSD message, and how a longer text is cut to it: at the last "; " that leaves a
// whole clause, else at the last blank with "..." after it.
constexpr int kHostNoticeColumns = 63;
void HostNoticeFit(const char* text, char* out, int size);
