/*
 * Fixes the instance-probe message number once, during static initialization, from the shared
 * name.
 */
#include "core/vexo_messages.h"

#include "platform/message_queue.h"

const platform::UINT WM_VEXO_INSTANCEPROBE = platform::RegisterWindowMessage(VEXO_INSTANCE_NAME);
