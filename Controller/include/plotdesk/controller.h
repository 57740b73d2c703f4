/* Motion controller communications library: the C interface.
 *
 * Every function takes the handle made by ControllerClassNew first and
 * returns 0 for a null handle. Results: 1 success, 0 failure, unless noted.
 * "lines" is a bit mask: 1 main line, 2 remote line, 4 and 8 the PCI memory
 * line, -1 all lines. Channels: 0 command channel, 5 to 9 multiplexed
 * channels, -1 the channel selected by ESC '/', 98 the remote line; -99
 * names the raw port streams in the capture calls. Channel modes: 0 normal,
 * 1 multiplexed, 2 transparent.
 *
 * One thread may write and another read on one handle at the same time;
 * status, cancel and capture calls may come from any thread. */
#ifndef PLOTDESK_CONTROLLER_H
#define PLOTDESK_CONTROLLER_H

#if defined(__GNUC__)
#define PLOTDESK_CONTROLLER_API __attribute__((visibility("default")))
#else
#define PLOTDESK_CONTROLLER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

PLOTDESK_CONTROLLER_API void* ControllerClassNew(void);
/* Closes an open transport, then frees the handle. */
PLOTDESK_CONTROLLER_API int ControllerClassDelete(void* handle);

PLOTDESK_CONTROLLER_API int ControllerOpenUSB(void* handle, int device, int lines);
/* port: "COMn" (/dev/ttyS{n-1}) or a device path beginning with '/';
 * kind 1 or 2 chooses the line settings. */
PLOTDESK_CONTROLLER_API int ControllerOpenRS232(void* handle, const char* port, int kind, int lines);
/* The remote line always uses TCP port 3240 of the same address. */
PLOTDESK_CONTROLLER_API int ControllerOpenTCP(void* handle, const char* host, unsigned short port, int lines);
PLOTDESK_CONTROLLER_API int ControllerOpenPCI(void* handle, int card, int lines);
PLOTDESK_CONTROLLER_API int ControllerClose(void* handle, int lines);
PLOTDESK_CONTROLLER_API int ControllerOpenAdditional(void* handle, int lines);

PLOTDESK_CONTROLLER_API int ControllerSetChannelMode(void* handle, int mode, int force);
PLOTDESK_CONTROLLER_API int ControllerGetChannelMode(void* handle);
PLOTDESK_CONTROLLER_API int ControllerIsOpen(void* handle, int lines);
/* 0 no transport; 0x00FF reconnecting or no line open; 0xFFFF a line
 * command is pending on channel 8 or 9; 0xFF00 open and idle. */
PLOTDESK_CONTROLLER_API int ControllerGetStatus(void* handle);
/* 1 serial, 2 USB, 3 PCI, 4 Ethernet; 0 without transport. */
PLOTDESK_CONTROLLER_API int ControllerGetPortType(void* handle);
PLOTDESK_CONTROLLER_API int ControllerCanDownload(void* handle);
PLOTDESK_CONTROLLER_API int ControllerCanTableTransfer(void* handle);
PLOTDESK_CONTROLLER_API int ControllerCanVrTransfer(void* handle);

PLOTDESK_CONTROLLER_API int ControllerGetTable(void* handle, int first, int count, double* out);
PLOTDESK_CONTROLLER_API int ControllerSetTable(void* handle, int first, int count, const double* values);
PLOTDESK_CONTROLLER_API int ControllerGetVr(void* handle, int index, double* out);
PLOTDESK_CONTROLLER_API int ControllerSetVr(void* handle, int index, double value);

PLOTDESK_CONTROLLER_API int ControllerOpenCaptureFile(void* handle, const char* path);
PLOTDESK_CONTROLLER_API int ControllerStartCapture(void* handle, signed char channel);
PLOTDESK_CONTROLLER_API int ControllerStopCapture(void* handle, signed char channel);
PLOTDESK_CONTROLLER_API int ControllerCloseCaptureFile(void* handle);

/* Discards pending input of a channel; returns after a quiet 100 ms. */
PLOTDESK_CONTROLLER_API int ControllerFlush(void* handle, signed char channel);
/* Never waits: *length is the room in buffer on entry and the byte count
 * delivered on return (0 when nothing has arrived). */
PLOTDESK_CONTROLLER_API int ControllerRead(void* handle, signed char channel, char* buffer, int* length);
/* 1 when every byte was taken; 0 when the cancel flag stopped it or the
 * channel's line is not open while its buffer is full. */
PLOTDESK_CONTROLLER_API int ControllerWrite(void* handle, signed char channel, const char* data, int length);

PLOTDESK_CONTROLLER_API unsigned int ControllerFloatToTms(void* handle, float value);
PLOTDESK_CONTROLLER_API float ControllerTmsToFloat(void* handle, unsigned int tms);

PLOTDESK_CONTROLLER_API int ControllerProjectLoad(void* handle, const char* path, void* progressWindow);
PLOTDESK_CONTROLLER_API int ControllerProgramLoad(void* handle, const char* path, void* progressWindow);
PLOTDESK_CONTROLLER_API int ControllerSystemSoftwareLoad(void* handle, const char* path, void* progressWindow);
/* Not supported by the controller: always 0. */
PLOTDESK_CONTROLLER_API int ControllerProjectSave(void* handle, const char* path, void* progressWindow);
PLOTDESK_CONTROLLER_API int ControllerProgramSave(void* handle, const char* path, void* progressWindow);
PLOTDESK_CONTROLLER_API int ControllerProjectCheck(void* handle, const char* path, void* progressWindow);

PLOTDESK_CONTROLLER_API int ControllerSetCancel(void* handle, int cancel);
PLOTDESK_CONTROLLER_API int ControllerGetCancel(void* handle);
PLOTDESK_CONTROLLER_API int ControllerIsEscapeRemoteChannel(void* handle);

#ifdef __cplusplus
}
#endif

#endif
