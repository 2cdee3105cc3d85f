// The class call of each node: which node-class function runs, with which ports, in the
// node's port order (the refresh port is never passed). The adapters are named in the node
// list (ZEM_NODES); a node class missing from the build is a link error.

#include "composition/ZemCompositionTypes_internal.h"
#include "composition/ZemComposition_internal.h"
#include "node/quv.point/quv.point.circle.h"
#include "node/zem.audio/zem.audio.image.waveform2.h"
#include "node/zem.audio/zem.audio.receive.h"
#include "node/zem.data/zem.data.hold.list2.ZemAudioSamples.h"
#include "node/zem.data/zem.data.hold2.ZemImage.h"
#include "node/zem.image/zem.image.color.adjust.h"
#include "node/zem.image/zem.image.get.width.h"
#include "node/zem.in/zem.in.10.h"
#include "node/zem.layer/zem.layer.make.scaled.h"
#include "node/zem.layer/zem.layer.render.image2.h"
#include "node/zem.list/zem.list.get.first.ZemAudioSamples.h"
#include "node/zem.list/zem.list.make.2.ZemLayer.h"
#include "node/zem.list/zem.list.make.2.ZemReal.h"
#include "node/zem.math/zem.math.multiply.ZemReal.h"
#include "node/zem.point/zem.point.make.ZemPoint2d.h"
#include "node/zem.select/zem.select.in.2.ZemAudioInputDevice.h"
#include "node/zem.transform/zem.transform.get.translation.2d.h"
#include "node/zem.transform/zem.transform.make.2d.h"

namespace zem::composition {
namespace {

using Call = void (*)(Step &);

// Output p + 10 belongs to input p: input 1 goes to output 11, input 10 to output 20. The class
// writes its per-output events into classEvents, not the ports, and runClass decides afterwards
// whether they count.
void callPublishedInputs(Step &s)
{
    bool *e = s.classEvents;
    zem_in_10_time_width_height_FillColor_SizeFeedback_X_Y_SizeLine_HueShift_Device_ZemReal_ZemInteger_ZemInteger_ZemColor_ZemReal_ZemReal_ZemReal_ZemReal_ZemReal_ZemInteger__nodeEvent(
        s.in<ZemReal>(1), s.event(1), s.in<ZemInteger>(2), s.event(2), s.in<ZemInteger>(3), s.event(3),
        s.in<ZemColor>(4), s.event(4), s.in<ZemReal>(5), s.event(5), s.in<ZemReal>(6), s.event(6), s.in<ZemReal>(7),
        s.event(7), s.in<ZemReal>(8), s.event(8), s.in<ZemReal>(9), s.event(9), s.in<ZemInteger>(10), s.event(10),
        s.out<ZemReal>(11), &e[11], s.out<ZemInteger>(12), &e[12], s.out<ZemInteger>(13), &e[13], s.out<ZemColor>(14),
        &e[14], s.out<ZemReal>(15), &e[15], s.out<ZemReal>(16), &e[16], s.out<ZemReal>(17), &e[17], s.out<ZemReal>(18),
        &e[18], s.out<ZemReal>(19), &e[19], s.out<ZemInteger>(20), &e[20]);
}

// Events are passed for the two device inputs but not for the selector on port 1. That port is in
// the node's pass-through mask, so a changed selector fires the output whatever the class answers.
void callSelectInput6(Step &s)
{
    zem_select_in_2_ZemAudioInputDevice__nodeEvent(s.in<ZemInteger>(1), s.in<ZemAudioInputDevice>(2), s.event(2),
                                                   s.in<ZemAudioInputDevice>(3), s.event(3),
                                                   s.out<ZemAudioInputDevice>(4), &s.classEvents[4]);
}

// Audio leaves through the function stored on the trigger port, so no output slot is passed and
// the engine has no data output to retain or fire.
void callReceiveLiveAudio(Step &s)
{
    // The port context holds the function untyped. The cast has to match the signature of the
    // function stored there, one ZemList_ZemAudioSamples argument, or the call is undefined
    // behaviour.
    auto trigger =
        reinterpret_cast<void (*)(ZemList_ZemAudioSamples)>(zemGetPortContextTriggerFunction(s.port(kTriggerPort)));
    zem_audio_receive__nodeInstanceEvent(s.instance(), trigger, s.in<ZemAudioInputDevice>(1));
}

// No events are passed: executeNode fires port 11 whenever this node runs. Of the settings, only
// port 4 is fed by a cable, from HueShiftOut.
void callAdjustImageColors2(Step &s)
{
    zem_image_color_adjust__nodeInstanceEvent(
        s.instance(), s.in<ZemImage>(1), s.in<ZemReal>(2), s.in<ZemReal>(3), s.in<ZemReal>(4), s.in<ZemReal>(5),
        s.in<ZemReal>(6), s.in<ZemReal>(7), s.in<ZemReal>(8), s.in<ZemReal>(9), s.in<ZemReal>(10), s.out<ZemImage>(11));
}

// Port 1 is the update event and port 2 the value with its own event. A new list on port 2 alone
// runs the class but does not fire port 3, so audio arriving from ReceiveLiveAudio waits here for
// the next update or refresh.
void callHoldList2(Step &s)
{
    zem_data_hold_list2_ZemAudioSamples__nodeEvent(s.event(1), s.in<ZemList_ZemAudioSamples>(2), s.event(2),
                                                   s.out<ZemList_ZemAudioSamples>(3));
}
void callGetFirstItemInList(Step &s)
{
    zem_list_get_first_ZemAudioSamples__nodeEvent(s.in<ZemList_ZemAudioSamples>(1), s.out<ZemAudioSamples>(2));
}

void callMake2DPoint(Step &s)
{
    zem_point_make_ZemPoint2d__nodeEvent(s.in<ZemReal>(1), s.in<ZemReal>(2), s.out<ZemPoint2d>(3));
}

// Only port 1 is fed by a cable, from Make2DPoint. No cable writes ports 2 and 3.
void callMake2DTransform(Step &s)
{
    zem_transform_make_2d__nodeEvent(s.in<ZemPoint2d>(1), s.in<ZemReal>(2), s.in<ZemPoint2d>(3),
                                     s.out<ZemTransform2d>(4));
}
void callGet2DTransformTranslation(Step &s)
{
    zem_transform_get_translation_2d__nodeEvent(s.in<ZemTransform2d>(1), s.out<ZemPoint2d>(2));
}

// The class's flag in classEvents[3] is what runClass writes to the port. In a normal event
// executeNode then sets the port to fired, while a run through runNodeClassForPropagation keeps
// the class's answer.
void callMakeList14(Step &s)
{
    zem_list_make_2_ZemReal__nodeEvent(s.in<ZemReal>(1), s.event(1), s.in<ZemReal>(2), s.event(2),
                                       s.out<ZemList_ZemReal>(3), &s.classEvents[3]);
}
void callMultiply(Step &s)
{
    zem_math_multiply_ZemReal__nodeEvent(s.in<ZemList_ZemReal>(1), s.out<ZemReal>(2));
}

// Serves both MakeScaledLayer and MakeScaledLayer2. The Step carries the node, so each call
// reaches that node's own ports and instance, and both nodes must keep the same port layout.
void callMakeScaledLayer(Step &s)
{
    zem_layer_make_scaled__nodeInstanceEvent(s.instance(), s.in<ZemImage>(1), s.in<ZemAnchor>(2), s.in<ZemPoint2d>(3),
                                             s.in<ZemReal>(4), s.in<ZemReal>(5), s.in<ZemOrientation>(6),
                                             s.in<ZemReal>(7), s.out<ZemLayer>(8));
}

// This hold closes the feedback loop: the rendered image enters port 2, and port 3 leads through
// AdjustImageColors2, MakeScaledLayer2 and MakeList4 back to RenderLayersToImage. Because a value
// on port 2 does not fire port 3, one event cannot run round the loop again.
void callHoldValue2(Step &s)
{
    zem_data_hold2_ZemImage__nodeEvent(s.event(1), s.in<ZemImage>(2), s.event(2), s.out<ZemImage>(3));
}
void callGetImageWidth(Step &s)
{
    zem_image_get_width__nodeEvent(s.in<ZemImage>(1), s.out<ZemInteger>(2));
}

void callMakeWaveformImage(Step &s)
{
    zem_audio_image_waveform2__nodeInstanceEvent(s.instance(), s.in<ZemAudioSamples>(1), s.in<ZemColor>(2),
                                                 s.in<ZemColor>(3), s.in<ZemInteger>(4), s.in<ZemReal>(5),
                                                 s.in<ZemReal>(6), s.in<ZemBoolean>(7), s.out<ZemImage>(8));
}

// Port 1 receives the feedback layer from MakeScaledLayer2 and port 2 the waveform layer from
// MakeScaledLayer. Swapping the arguments would swap their places in the call.
void callMakeList4(Step &s)
{
    zem_list_make_2_ZemLayer__nodeEvent(s.in<ZemLayer>(1), s.event(1), s.in<ZemLayer>(2), s.event(2),
                                        s.out<ZemList_ZemLayer>(3), &s.classEvents[3]);
}

// Ports 2 and 3 are the published width and height. The image on port 6 has three cables: to
// GetImageWidth, to HoldValue2 and to PublishedOutputs.
void callRenderLayersToImage(Step &s)
{
    zem_layer_render_image2__nodeInstanceEvent(s.instance(), s.in<ZemList_ZemLayer>(1), s.in<ZemInteger>(2),
                                               s.in<ZemInteger>(3), s.in<ZemImageColorDepth>(4),
                                               s.in<ZemMultisample>(5), s.out<ZemImage>(6));
}

// The image width arrives on port 2 as an integer. The list on port 4 has no cable, so
// transmission copies it to no other node.
void callMakePointsAlongCircle(Step &s)
{
    quv_point_circle__nodeEvent(s.in<ZemReal>(1), s.in<ZemInteger>(2), s.in<ZemBoolean>(3),
                                s.out<ZemList_ZemPoint2d>(4));
}

/// The adapter of each node, by node index (null: the composition runs no class code for it).
constexpr Call kClassCalls[kNodeCount] = {
#define ZEM_CLASS_CALL(identifier, nodeClass, hasInstanceData, exec, passThrough, heapInstance, adapter) adapter,
    ZEM_NODES(ZEM_CLASS_CALL)
#undef ZEM_CLASS_CALL
};

}  // namespace

// Creates the instance data and hands it back; storing it in the node context, and any retain, is
// left to the caller. Nodes without instance data give nullptr.
void *initInstance(ZemCompositionState *state, size_t node)
{
    Step step{state, node, zemGetNodeContext(state, node)};
    switch (node) {
    case AdjustImageColors2: return zem_image_color_adjust__nodeInstanceInit();
    case MakeScaledLayer:
    case MakeScaledLayer2:
        // This class's instance is an integer, not an object. It is widened through uintptr_t to
        // fit the pointer return, and must never be retained, released or dereferenced, which is
        // why its rows have heapInstance false.
        return reinterpret_cast<void *>(static_cast<uintptr_t>(zem_layer_make_scaled__nodeInstanceInit()));
    case MakeWaveformImage: return zem_audio_image_waveform2__nodeInstanceInit();
    case ReceiveLiveAudio: {
        // The device is read from the input port, so that port must already hold its initial value
        // when the instance is created.
        ZemAudioInputDevice device = step.in<ZemAudioInputDevice>(1);
        return zem_audio_receive__nodeInstanceInit(device);
    }
    case RenderLayersToImage: return zem_layer_render_image2__nodeInstanceInit();
    default: return nullptr;
    }
}

// The fini functions get the address of the instance slot, as the event calls do. The two
// scaled-layer nodes fall to the default because their integer instance has no fini call here.
// Nothing is released in this function.
void finiInstance(ZemCompositionState *state, size_t node)
{
    Step step{state, node, zemGetNodeContext(state, node)};
    switch (node) {
    case AdjustImageColors2: zem_image_color_adjust__nodeInstanceFini(step.instance()); break;
    case MakeWaveformImage: zem_audio_image_waveform2__nodeInstanceFini(step.instance()); break;
    case ReceiveLiveAudio: zem_audio_receive__nodeInstanceFini(step.instance()); break;
    case RenderLayersToImage: zem_layer_render_image2__nodeInstanceFini(step.instance()); break;
    default: break;
    }
}

// Runs outside executeNode: no events are read or set, and no retain or release surrounds the
// call. Only Update passes the device, so Start and Stop work from the instance alone.
void receiveTrigger(ZemCompositionState *state, ReceiveCall call)
{
    Step step{state, ReceiveLiveAudio, zemGetNodeContext(state, ReceiveLiveAudio)};
    auto trigger =
        reinterpret_cast<void (*)(ZemList_ZemAudioSamples)>(zemGetPortContextTriggerFunction(step.port(kTriggerPort)));
    switch (call) {
    case ReceiveCall::Start: zem_audio_receive__nodeInstanceTriggerStart(step.instance(), trigger); break;
    case ReceiveCall::Stop: zem_audio_receive__nodeInstanceTriggerStop(step.instance(), trigger); break;
    case ReceiveCall::Update:
        zem_audio_receive__nodeInstanceTriggerUpdate(step.instance(), trigger, step.in<ZemAudioInputDevice>(1));
        break;
    }
}

// The table is built from ZEM_NODES, so its index is the node index and must be below kNodeCount.
// A null adapter, as for PublishedOutputs, makes this a no-op.
void callNodeClass(Step &step)
{
    if (Call call = kClassCalls[step.node])
        call(step);
}

}  // namespace zem::composition
