#pragma once

#include <atomic>
#include <cstdint>

#include "devices/id_card/id_card_reader.h"
#include "devices/read/poll_clock.h"
#include "devices/read/read_session.h"

// One attempt on reader: a 200 ms pause on clock, cut short when stopFlag is
// raised, then a read. 0 a card was read, -2 the read function is missing,
// -5 no card yet.
std::int32_t readCardOnce(IDCardReader& reader, IdCardInfo& info, const std::atomic<bool>& stopFlag,
                          PollClock& clock);
// The same with the read's stop, clock and driver calls of session.
std::int32_t readCardOnce(IDCardReader& reader, IdCardInfo& info, ReadSession& session);

// The whole ID card read of ReadIDCard on reader: open, poll until a card,
// the time limit (on clock) or a stop request, write the card text into
// buffer, close. Returns the text's length or a negative status. The caller
// clears stopFlag before and after (the exported call's frame does).
std::int32_t runCardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                         std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock);
// The same with the stop, the time limit and the driver calls of session
// (on its lane's driver thread): a driver call left behind by the limit or a
// stop ends the read with -10, as the limit or the stop would have.
std::int32_t runCardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                         ReadSession& session);

// Writes the card text that type selects into buffer, without a terminating
// zero, and returns its length. Type 0 (and any type outside 0..15) joins the
// fifteen positions with "|"; types 1 to 15 give one position.
std::int32_t formatCardText(const IdCardInfo& info, std::int32_t type, char* buffer);
