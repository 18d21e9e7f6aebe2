/*
 * Members are built in declaration order, so the sender, dispatcher and runner receive ModelId,
 * replySignal_, answers_ and the copied times_ already constructed.
 */
#include "engine/update_engine.h"

namespace kv {

UpdateEngine::UpdateEngine(midi::CMidiOutPort& outPort, midi::CMidiInPort& inPort, UpdateObserver& observer,
                           const ProtocolTimes& times, const ImageSource& images)
    : observer_(observer),
      times_(times),
      sender_(outPort, ModelId),
      dispatcher_(inPort, outPort, sender_, replySignal_, ModelId, identityModel_),
      runner_(sender_, answers_, observer, times_, images) {}

}  // namespace kv
