/*
 * Answers 2 without looking at its arguments, so null is accepted.
 */
#include "data/TransferKind.h"

int GetTransferCompressionKind(const CDcvImage*, bool)
{
    return 2;
}
