/*
 * Lets a host and the plug-in talk through C records and strings alone, with no shared library
 * between them. The host finds an OfxPlugin through an exported function, passes its OfxHost to
 * setHost, and then drives the effect by calling mainEntry with action names. During the load
 * action the plug-in fetches suites, which are tables of function pointers, and every later action
 * calls back into the host through them. Arguments and results travel in property sets, arrays
 * keyed by name and reached through opaque handles. Nothing here has a body or holds state; the
 * only work done is at compile time, where the closing checks stop a build whose record layout has
 * shifted.
 */
#ifndef ORRELUX_PLUGIN_OFXAPI_H
#define ORRELUX_PLUGIN_OFXAPI_H

/* Our own declarations of the OpenFX image-effect C interface: the records,
 * handles, the property, parameter, image-effect and progress suites, status
 * codes and the names the plug-in and the test host exchange. Layouts are
 * fixed by the binary interface real hosts use, so the member order and types
 * below must never change; the checks at the end hold them to the measured
 * sizes.
 *
 * Every name is a string literal because the receiver of a property or type
 * name may keep the pointer for as long as the binary is loaded. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Plain types and handles ------------------------------------------- */

typedef int OfxStatus;
/* Fractional frames are representable. Plugin.cpp refuses times that are not finite or lie beyond
   1e9 frames, and divides by the frame rate to get seconds: frame 48 at 24 frames per second is 2
   seconds. */
typedef double OfxTime; /* in frames */

/* Each handle points to its own incomplete struct, so the compiler rejects a clip handle where a
   parameter handle is expected, and nobody on this side can dereference one. The structs are never
   defined here; only the host knows what lies behind them. */
typedef struct OrreluxOfxPropertySet* OfxPropertySetHandle;
typedef struct OrreluxOfxParamSet* OfxParamSetHandle;
typedef struct OrreluxOfxParam* OfxParamHandle;
typedef struct OrreluxOfxImageEffect* OfxImageEffectHandle;
typedef struct OrreluxOfxImageClip* OfxImageClipHandle;
typedef struct OrreluxOfxImageMemory* OfxImageMemoryHandle;

typedef struct OfxPointD {
  double x, y;
} OfxPointD;

typedef struct OfxPointI {
  int x, y;
} OfxPointI;

/* Used by paramCopy to limit which frames are copied. */
typedef struct OfxRangeD {
  double min, max;
} OfxRangeD;

typedef struct OfxRangeI {
  int min, max;
} OfxRangeI;

/* Half-open: x2 and y2 are exclusive. Doubles are canonical coordinates
 * (regions of definition and interest), ints are pixels (windows, bounds). */
typedef struct OfxRectD {
  /* The order x1, y1, x2, y2 is also the order of the four-element rectangle properties, so values
     can be copied across one by one. */
  double x1, y1, x2, y2;
} OfxRectD;

typedef struct OfxRectI {
  /* A row from x1 = 10 to x2 = 110 holds 100 pixels, the last at x = 109. Widen to 64 bits before
     subtracting: -2000000000 to 2000000000 is a valid pair of ints whose difference does not fit
     in one. */
  int x1, y1, x2, y2;
} OfxRectI;

/* ---- Host and plug-in records ------------------------------------------ */

typedef struct OfxHost {
  OfxPropertySetHandle host;
  /* The first argument is the host member of this same record. Answers null
   * for a suite or version the host does not have. */
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* The handle is untyped because its meaning depends on the action; the plug-in casts it to an
   effect handle. Compare the action by its characters, not by its address, since the host passes
   its own copy of the text. */
typedef OfxStatus (*OfxPluginEntryPoint)(const char* action, const void* handle,
                                         OfxPropertySetHandle inArgs,
                                         OfxPropertySetHandle outArgs);

/* The host reads this record through the pointer it was given, so the record must outlive the call
   that returned it; Plugin.cpp keeps it in static storage. */
typedef struct OfxPlugin {
  const char* pluginApi;
  /* Four bytes of padding follow, because the next pointer must start at a multiple of 8: 8 + 4 +
     4 puts pluginIdentifier at offset 16. */
  int apiVersion;
  /* Hosts store this text in saved projects to find the effect again, so changing it cuts existing
     projects off from the plug-in. */
  const char* pluginIdentifier;
  /* The record's version, by which a host chooses between installed copies. It is separate from
     kOfxPropVersion: this plug-in reports 0.17 here and 1.0.0 there. */
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  /* Must run before the load action, which fetches the suites from the pointer stored here. Only
     the pointer is kept, so the host's record has to stay alive as long as the plug-in may load. */
  void (*setHost)(OfxHost* host);
  /* Called from C, so no C++ exception may leave it; the plug-in's entry turns each one into a
     status. */
  OfxPluginEntryPoint mainEntry;
} OfxPlugin;

/* Exported by a plug-in binary; looked up by these exact names. */
typedef int (*OfxGetNumberOfPluginsFunction)(void);
/* The index counts from 0 up to one less than the number of plug-ins. With a count of 1, index 0
   gives the record and any other index gives null. */
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);
/* A binary may lack this export, so a host has to cope with a failed lookup. Plugin.cpp exports
   the other two functions and learns of its host through the record's setHost. */
typedef OfxStatus (*OfxSetHostFunction)(const OfxHost* host);
/* These texts must equal the exported function names letter for letter, which is why the exports
   need C linkage: a mangled C++ name would not be found. */
#define kOfxGetNumberOfPluginsSymbol "OfxGetNumberOfPlugins"
#define kOfxGetPluginSymbol "OfxGetPlugin"
#define kOfxSetHostSymbol "OfxSetHost"

/* ---- Status codes ------------------------------------------------------- */

#define kOfxStatOK 0
/* The answer for an exception that entry has no more precise status for. */
#define kOfxStatFailed 1
#define kOfxStatErrFatal 2
/* From a property call this means the name is not known. The description of the effect tolerates
   it for optional properties, as it does kOfxStatErrUnsupported. */
#define kOfxStatErrUnknown 3
/* Answered by load when a required suite is absent or lacks a member the plug-in calls, and by
   every later action while those suites are missing. */
#define kOfxStatErrMissingHostFeature 4
#define kOfxStatErrUnsupported 5
/* Answered when an instance is created on an effect that already carries a record. */
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11
/* The three replies are answers, not errors, but they are not 0 either. A wrapper that treats
   everything except kOfxStatOK as failure, as check in Plugin.cpp does, must not be put around a
   call that can reply. */
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
/* Means the action was not handled or the host's default behaviour should apply. For the identity
   action it tells the host to go on and render. */
#define kOfxStatReplyDefault 14
#define kOfxStatUnlicensed 15
#define kOfxStatErrImageFormat 1000

/* ---- Property suite ----------------------------------------------------- */

#define kOfxPropertySuite "OfxPropertySuite"

/* An index counts elements from 0, and the calls ending in N move count elements at once. The type
   is part of the call: a property holding ints is not read with the double getter. Members are
   found by position, so inserting one would shift every call after it. */
typedef struct OfxPropertySuiteV1 {
  /* Stores the address alone; whoever set it still owns the memory. The plug-in keeps its instance
     record this way and must set null before freeing it, or the effect would go on naming freed
     memory. */
  OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index, void* value);
  /* Lists are filled one index at a time from 0: the supported contexts put the filter context at
     0 and the general one at 1. */
  OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index, const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index, double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index, int value);
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void* const* value);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count, const char* const* value);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, const double* value);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count, const int* value);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index, void** value);
  /* The text stays valid only until the next call into the host. */
  OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index, char** value);
  /* For optional values the plug-in stores the fallback in the variable first and ignores the
     status, for example 24 for the frame rate. The fallback therefore holds only when a failing
     call leaves the variable untouched. */
  OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index, double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index, int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void** value);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count, char** value);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, double* value);
  /* The array must have room for count values; rectangles need 4. */
  OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count, int* value);
  OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
  OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

/* ---- Parameter suite ---------------------------------------------------- */

#define kOfxParameterSuite "OfxParameterSuite"

/* The value calls are C variadics: int for integer, boolean and choice
 * parameters, double for double and colour parameters (one per component),
 * char* for strings; the getters take pointers to those. Pass exactly those
 * types: an int where a double is expected arrives as garbage. */
typedef struct OfxParameterSuiteV1 {
  /* Names share one space within the set, whatever the type: a group and a choice cannot both be
     called "rings". Define a group before the parameters that name it as parent. */
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  /* The property set may be null when only the handle is wanted. The plug-in looks up each handle
     once, when the instance is created, and reuses it in later actions. */
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  /* The time is an ordinary argument and converts as usual; only what follows it is unchecked. A
     choice needs an int*, so its value is read into an int first and then widened to the double in
     the settings. A colour needs three double*. */
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  /* A float is promoted to double by the language, but an int is not: write 1.0, not 1, for a
     double parameter. */
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  /* A direction of 0 looks for a key exactly at the time, a negative one for the nearest key
     before it and a positive one for the nearest after. */
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  /* A host without animation may refuse this with kOfxStatErrMissingHostFeature or
     kOfxStatErrUnsupported. The preset code accepts both, since such a parameter has no keys to
     lose. */
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  /* The offset is added to the copied keys' times: a key at frame 10 with an offset of 5 lands at
     frame 15. A null range copies all keys. */
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  /* Groups the changes up to paramEditEnd into one undo step labelled with the name. Each begin
     needs its end, on failure too, or the host is left with an open edit. */
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

/* ---- Image-effect suite ------------------------------------------------- */

#define kOfxImageEffectSuite "OfxImageEffectSuite"

/* The plug-in requires only the members it calls, so a host that leaves the four image-memory
   members null is still accepted. */
typedef struct OfxImageEffectSuiteV1 {
  /* Works for the descriptor during description as well as for a live instance. */
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
  /* Fails for a clip that was not defined in the current context. The plug-in uses this to learn
     whether there is a mask, so that one failure is not an error. */
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                             OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  /* A null region asks for the whole image. Every image fetched must be
   * released before the action that fetched it returns. */
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  /* Ends the life of the image's property set and of the pixel address read from it; neither may
     be used afterwards. */
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  /* Not a status: 1 asks the effect to stop, 0 lets it carry on. */
  int (*abort)(OfxImageEffectHandle imageEffect);
  /* Yields a handle, not an address. Lock it to get a usable pointer, and unlock it when done; the
     pointer counts only while the lock is held. */
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

/* ---- Progress suite (optional) ----------------------------------------- */

#define kOfxProgressSuite "OfxProgressSuite"

/* The first argument is the effect instance. A progressUpdate answering
 * kOfxStatReplyNo asks the plug-in to stop. */
typedef struct OfxProgressSuiteV1 {
  /* When this does not answer OK there is no bar, and the plug-in then makes no update or end
     call. */
  OfxStatus (*progressStart)(void* effectInstance, const char* label);
  OfxStatus (*progressUpdate)(void* effectInstance, double progress); /* 0 to 1 */
  OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV1;

/* Differs from V1 only in the extra messageId of progressStart. Both tables are the same size, so
   the layout checks cannot tell them apart: the version given to fetchSuite must match the type
   the result is cast to. The plug-in asks for version 1. */
typedef struct OfxProgressSuiteV2 {
  OfxStatus (*progressStart)(void* effectInstance, const char* message, const char* messageId);
  OfxStatus (*progressUpdate)(void* effectInstance, double progress);
  OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV2;

/* ---- API identity ------------------------------------------------------- */

/* The macro spells "Api"; the text is "API". */
#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

/* ---- Actions ------------------------------------------------------------ */

#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionDescribe "OfxActionDescribe"
/* The plug-in releases its kept grids here but leaves the suite pointers for the next load to
   replace. */
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
/* The arguments carry the name of what changed and the reason. The preset button is noticed here,
   as a user edit named "applyPreset". */
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"
/* Runs once for each context the host wants, after the general description. The clips can differ
   between runs: the mask is defined only in the general context. */
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
/* An answer of kOfxStatOK means the output equals the clip and time written to the out arguments,
   so no render is needed. */
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
/* One letter from the action above: this one asks which part of each input is needed, the other
   how large the output is. */
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetOutputColourspace "OfxImageEffectActionGetOutputColourspace"

/* ---- General properties ------------------------------------------------- */

#define kOfxPropTime "OfxPropTime"
#define kOfxPropName "OfxPropName"
#define kOfxPropType "OfxPropType"
/* The plug-in acts only on user edits, so the parameter changes a preset makes do not set off
   another preset. */
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"

/* Values of kOfxPropType in the instance-changed arguments. */
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeClip "OfxTypeClip"

/* Values of kOfxPropChangeReason. */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* ---- Effect properties -------------------------------------------------- */

#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
/* Unlike its neighbours this name has no "Prop", in the macro or in the text. */
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
/* The macro says "Supports"; the text does not. */
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
/* Names a parameter whose change makes the host ask for clip preferences again. The plug-in names
   "output", because the layer setting decides components and premultiplication. */
#define kOfxImageEffectPropClipPreferencesSlaveParam "OfxImageEffectPropClipPreferencesSlaveParam"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
/* Two doubles, x then y; 0.5 means half size. The plug-in compares them exactly with the scale on
   each fetched image and refuses a mismatch. */
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
/* Four ints in pixels. A window of 0, 0, 1920, 1080 holds 2073600 pixels, well under the
   renderer's limit of 16777216. */
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"

/* Values of kOfxImageEffectPluginRenderThreadSafety. */
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
/* Promises that one instance may render on several threads at once, so render code may not change
   the instance record. */
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"

/* Values of kOfxImageEffectPropContext and the supported contexts. */
#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextPaint "OfxImageEffectContextPaint"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextRetimer "OfxImageEffectContextRetimer"

/* ---- Host capabilities (on the host's own property set) ------------------ */

#define kOfxParamHostPropMaxParameters "OfxParamHostPropMaxParameters"
#define kOfxParamHostPropMaxPages "OfxParamHostPropMaxPages"

/* ---- Clip properties ---------------------------------------------------- */

#define kOfxImageEffectSimpleSourceClipName "Source"
/* Plugin.cpp spells the clip names out as literals and uses them as map keys, so a change here
   must be made there as well. */
#define kOfxImageEffectOutputClipName "Output"

#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
#define kOfxImageClipPropFieldExtraction "OfxImageClipPropFieldExtraction"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
#define kOfxImageClipPropFieldOrder "OfxImageClipPropFieldOrder"

/* Per-clip names of the regions-of-interest and clip-preferences arguments:
 * a prefix followed by the clip name, spelt out here for the clips we have
 * because a host may keep the name pointer. */
#define kOfxImageClipPropRoI_Source "OfxImageClipPropRoI_Source"
#define kOfxImageClipPropRoI_Mask "OfxImageClipPropRoI_Mask"
/* The part after the underscore must equal the clip's name exactly; renaming a clip needs a new
   literal here. */
#define kOfxImageClipPropComponents_Output "OfxImageClipPropComponents_Output"
#define kOfxImageClipPropDepth_Output "OfxImageClipPropDepth_Output"

/* ---- Image properties (also on clip instances) -------------------------- */

#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
#define kOfxImagePropData "OfxImagePropData" /* address of pixel (bounds.x1, bounds.y1) */
#define kOfxImagePropBounds "OfxImagePropBounds"
/* The distance from one row to the next, which may exceed the pixel data. With bounds starting at
   (10, 20), four floats per pixel and a stride of 1600, pixel (12, 21) lies 1600 + 2 * 16 = 1632
   bytes from the data address; with a stride of -1600 it lies at -1568. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes" /* negative for bottom-up rows */
#define kOfxImagePropField "OfxImagePropField"

/* Values of kOfxImageEffectPropPixelDepth. */
#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"

/* Values of kOfxImageEffectPropComponents. */
#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
/* One float per pixel. The plug-in accepts it for the mask alone; source and output need three or
   four channels. */
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

/* Values of kOfxImageEffectPropPreMultiplication; the macro names differ
 * from the texts, and "Unpremultiplied" has a lower-case m. */
#define kOfxImageOpaque "OfxImageOpaque"
/* Colour is stored already multiplied by alpha: 0.8 at alpha 0.5 is held as 0.4. */
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

/* Values of the field properties; the texts lack "Image". */
#define kOfxImageFieldNone "OfxFieldNone"
/* This and kOfxImageFieldNone are the values the plug-in accepts on an image; separate fields are
   refused. */
#define kOfxImageFieldBoth "OfxFieldBoth"
#define kOfxImageFieldLower "OfxFieldLower"
#define kOfxImageFieldUpper "OfxFieldUpper"
#define kOfxImageFieldSingle "OfxFieldSingle"
#define kOfxImageFieldDoubled "OfxFieldDoubled"

/* ---- Parameter types and properties ------------------------------------- */

#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
/* The value is the index of the option, counted from 0. */
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeStrChoice "OfxParamTypeStrChoice"
#define kOfxParamTypeRGBA "OfxParamTypeRGBA"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeInteger2D "OfxParamTypeInteger2D"
#define kOfxParamTypeDouble3D "OfxParamTypeDouble3D"
#define kOfxParamTypeInteger3D "OfxParamTypeInteger3D"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeCustom "OfxParamTypeCustom"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
/* Holds no value; a press arrives as an instance-changed action. */
#define kOfxParamTypePushButton "OfxParamTypePushButton"

/* The type and count follow the parameter: one int for a choice, one double for a double, three
   doubles for an RGB colour. */
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
/* Display limits set the slider's range, while the plain minimum and maximum bound the value
   itself. */
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
/* One string per index. Since the index is what gets stored, reordering options changes the
   meaning of saved values. */
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropPageChild "OfxParamPropPageChild"

#ifdef __cplusplus
}
#endif

/* ---- Layout checks (x86-64 Linux, LP64) --------------------------------- */

#ifdef __cplusplus
#define ORRELUX_OFX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
/* C spells the check differently from C++; the macro lets either language compile the same list. */
#define ORRELUX_OFX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxStatus) == 4, "OfxStatus is a 4-byte int");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxTime) == 8, "OfxTime is a double");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxPropertySetHandle) == 8, "handles are pointers");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxPointD) == 16 && sizeof(OfxPointI) == 8, "point layout");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxRangeD) == 16 && sizeof(OfxRangeI) == 8, "range layout");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxRectD) == 32 && sizeof(OfxRectI) == 16, "rectangle layout");
/* Size alone would miss swapped members; y2 must come last, after three ints (12 bytes) or three
   doubles (24 bytes). */
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxRectI, y2) == 12 && offsetof(OfxRectD, y2) == 24, "rectangle order");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxHost) == 16 && offsetof(OfxHost, fetchSuite) == 8, "host record layout");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxPlugin) == 48, "plug-in record size");
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxPlugin, apiVersion) == 8 && offsetof(OfxPlugin, pluginIdentifier) == 16,
                          "plug-in record padding after apiVersion");
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxPlugin, pluginVersionMajor) == 24 &&
                              offsetof(OfxPlugin, pluginVersionMinor) == 28,
                          "plug-in record versions");
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxPlugin, setHost) == 32 && offsetof(OfxPlugin, mainEntry) == 40,
                          "plug-in record functions");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxPropertySuiteV1) == 144, "property suite has 18 members");
/* An offset divided by 8 is the member's position: propSetPointerN at 32 is number 4, counting
   from 0. */
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxPropertySuiteV1, propSetPointerN) == 32 &&
                              offsetof(OfxPropertySuiteV1, propGetPointer) == 64 &&
                              offsetof(OfxPropertySuiteV1, propGetString) == 72 &&
                              offsetof(OfxPropertySuiteV1, propGetPointerN) == 96 &&
                              offsetof(OfxPropertySuiteV1, propReset) == 128 &&
                              offsetof(OfxPropertySuiteV1, propGetDimension) == 136,
                          "property suite order");
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxParameterSuiteV1) == 144, "parameter suite has 18 members");
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxParameterSuiteV1, paramSetGetPropertySet) == 16 &&
                              offsetof(OfxParameterSuiteV1, paramGetValue) == 32 &&
                              offsetof(OfxParameterSuiteV1, paramGetValueAtTime) == 40 &&
                              offsetof(OfxParameterSuiteV1, paramSetValue) == 64 &&
                              offsetof(OfxParameterSuiteV1, paramGetNumKeys) == 80 &&
                              offsetof(OfxParameterSuiteV1, paramDeleteAllKeys) == 112 &&
                              offsetof(OfxParameterSuiteV1, paramCopy) == 120 &&
                              offsetof(OfxParameterSuiteV1, paramEditBegin) == 128 &&
                              offsetof(OfxParameterSuiteV1, paramEditEnd) == 136,
                          "parameter suite order");
/* 13 pointers of 8 bytes make 104. */
ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxImageEffectSuiteV1) == 104, "image-effect suite has 13 members");
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxImageEffectSuiteV1, clipGetImage) == 40 &&
                              offsetof(OfxImageEffectSuiteV1, clipReleaseImage) == 48 &&
                              offsetof(OfxImageEffectSuiteV1, clipGetRegionOfDefinition) == 56 &&
                              offsetof(OfxImageEffectSuiteV1, abort) == 64 &&
                              offsetof(OfxImageEffectSuiteV1, imageMemoryAlloc) == 72 &&
                              offsetof(OfxImageEffectSuiteV1, imageMemoryUnlock) == 96,
                          "image-effect suite order");

ORRELUX_OFX_STATIC_ASSERT(sizeof(OfxProgressSuiteV1) == 24 && sizeof(OfxProgressSuiteV2) == 24,
                          "progress suites have 3 members");
ORRELUX_OFX_STATIC_ASSERT(offsetof(OfxProgressSuiteV1, progressUpdate) == 8 &&
                              offsetof(OfxProgressSuiteV1, progressEnd) == 16 &&
                              offsetof(OfxProgressSuiteV2, progressUpdate) == 8 &&
                              offsetof(OfxProgressSuiteV2, progressEnd) == 16,
                          "progress suite order");

#undef ORRELUX_OFX_STATIC_ASSERT

#endif
