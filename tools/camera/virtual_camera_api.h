// The Windows 11 virtual camera API (mfvirtualcamera.h of the Windows SDK), which the mingw-w64
// headers lack: the enumerations, IMFVirtualCamera and IMFCameraSyncObject in their documented
// method order, and the types of the two functions that vcam-camera loads from mfsensorgroup.dll at
// run time (so that the command still starts, and says why it cannot help, before Windows 11).
#ifndef VCAM_TOOLS_CAMERA_VIRTUAL_CAMERA_API_H
#define VCAM_TOOLS_CAMERA_VIRTUAL_CAMERA_API_H

#include <windows.h>

#include <devpropdef.h>
#include <mfidl.h>

typedef enum { MFVirtualCameraType_SoftwareCameraSource = 0 } MFVirtualCameraType;
typedef enum { MFVirtualCameraLifetime_Session = 0, MFVirtualCameraLifetime_System = 1 } MFVirtualCameraLifetime;
typedef enum { MFVirtualCameraAccess_CurrentUser = 0, MFVirtualCameraAccess_AllUsers = 1 } MFVirtualCameraAccess;

MIDL_INTERFACE("6338B23A-3042-49D2-A3EA-EC0FED815407") IMFCameraSyncObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE WaitOnSignal(DWORD timeOutInMs) = 0;
    virtual void STDMETHODCALLTYPE Shutdown(void) = 0;
};
__CRT_UUID_DECL(IMFCameraSyncObject, 0x6338b23a, 0x3042, 0x49d2, 0xa3, 0xea, 0xec, 0x0f, 0xed, 0x81, 0x54, 0x07)

MIDL_INTERFACE("1C08A864-EF6C-4C75-AF59-5F2D68DA9563") IMFVirtualCamera : public IMFAttributes {
    virtual HRESULT STDMETHODCALLTYPE AddDeviceSourceInfo(LPCWSTR DeviceSourceInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddProperty(const DEVPROPKEY* pKey, DEVPROPTYPE Type, const BYTE* pbData,
                                                  ULONG cbData) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddRegistryEntry(LPCWSTR EntryName, LPCWSTR SubkeyPath, DWORD dwRegType,
                                                       const BYTE* pbData, ULONG cbData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Start(IMFAsyncCallback* pCallback) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(void) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** ppMediaSource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCameraProperty(REFGUID propertySet, ULONG propertyId, ULONG propertyFlags,
                                                         void* propertyPayload, ULONG propertyPayloadLength,
                                                         void* data, ULONG dataLength, ULONG* dataWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSyncEvent(REFGUID kseventSet, ULONG kseventId, ULONG kseventFlags,
                                                      HANDLE eventHandle, IMFCameraSyncObject** cameraSyncObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSyncSemaphore(REFGUID kseventSet, ULONG kseventId, ULONG kseventFlags,
                                                          HANDLE semaphoreHandle, LONG semaphoreAdjustment,
                                                          IMFCameraSyncObject** cameraSyncObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE Shutdown(void) = 0;
};
__CRT_UUID_DECL(IMFVirtualCamera, 0x1c08a864, 0xef6c, 0x4c75, 0xaf, 0x59, 0x5f, 0x2d, 0x68, 0xda, 0x95, 0x63)

extern "C" {
typedef HRESULT(WINAPI* PFN_MFCreateVirtualCamera)(MFVirtualCameraType type, MFVirtualCameraLifetime lifetime,
                                                   MFVirtualCameraAccess access, LPCWSTR friendlyName,
                                                   LPCWSTR sourceId, const GUID* categories, ULONG categoryCount,
                                                   IMFVirtualCamera** virtualCamera);
typedef HRESULT(WINAPI* PFN_MFIsVirtualCameraTypeSupported)(MFVirtualCameraType type, BOOL* supported);
}

// ---- What the documentation leaves open (UNCONFIRMED until a Windows 11 machine shows it) -------
// Every assumption of the command that no header or page confirms is here, and in the checklist
// of docs/windows11.md.
namespace Unconfirmed {

// Whether Media Foundation (MFStartup) and COM must be started before MFCreateVirtualCamera is not
// documented; the command starts both, as Media Foundation applications conventionally do.
inline constexpr bool kStartMediaFoundationFirst = true;

// The Frame Server creates the source as Local Service in session 0: a class registered for one
// user only (HKEY_CURRENT_USER) is taken to be invisible to it, so the media source's and every
// user's camera's classes are the machine's, in the 64-bit view (camera/user_class_keys.h), where
// regsvr32 and vcam-camera --add-user, run as administrator, put them.

// The system is documented (2021) to append "Windows Virtual Camera" to the friendly name given:
// --status therefore looks for devices whose name begins with it.
inline constexpr bool kNameMayHaveASuffix = true;

}  // namespace Unconfirmed

#endif
