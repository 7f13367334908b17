// The methods of Ivms_ctrl in declaration order; the DISPID of each is its number.
// VMS_METHOD(dispid, name, (parameters)) — the last parameter is the [out, retval] result.
#pragma once

// Expands to one call of the macro passed as X for each of the control's 88 methods, with DISPIDs
// running from 1 to 88 without gaps, so a single list can generate declarations, dispatch tables
// or forwarding code that always agree with each other. Each parameter list is wrapped in its own
// parentheses, so its commas do not split the macro arguments; X always receives exactly three
// arguments and can paste the list after a name to form a signature. Every entry ends with either
// LONG* ret_val or BSTR* ret_val, and entries 35 and 69 also take a VARIANT* before it. Every line
// except the last ends in a backslash, so a new entry, such as DISPID 89, needs one added on the
// line before it.
#define VMS_METHOD_LIST(X)                                                                              \
  X(1, vms_connect, (LONG site_index, BSTR addr, LONG port, BSTR id, BSTR pwd, LONG type, LONG islive,  \
                     LONG* ret_val))                                                                     \
  X(2, vms_disconnect, (LONG site_index, LONG* ret_val))                                                \
  X(3, vms_setsplitmode, (LONG pos, LONG split_mode, LONG* ret_val))                                    \
  X(4, vms_getsplitmode, (LONG* ret_val))                                                               \
  X(5, vms_getselectpos, (LONG* ret_val))                                                               \
  X(6, vms_paint, (LONG* ret_val))                                                                      \
  X(7, vms_streamtransmission, (LONG site_index, LONG v_mask, LONG a_mask, LONG* ret_val))              \
  X(8, vms_getmaxvideo, (LONG site_index, LONG* ret_val))                                               \
  X(9, vms_setsplitchannel, (LONG screen_ch, LONG site_index, LONG device_ch, LONG onoff, LONG* ret_val)) \
  X(10, vms_getpositionofchannel, (LONG x, LONG y, LONG* ret_val))                                      \
  X(11, vms_getdisplayinfobyscreen, (LONG pos, LONG* ret_val))                                          \
  X(12, vms_livevideotransfer, (LONG site_index, LONG ch, LONG cmd, LONG* ret_val))                     \
  X(13, vms_audiotransfer, (LONG site_index, LONG ch, LONG cmd, LONG* ret_val))                         \
  X(14, vms_getmaxrelay, (LONG site_index, LONG* ret_val))                                              \
  X(15, vms_getmaxsensor, (LONG site_index, LONG* ret_val))                                             \
  X(16, vms_getdevicetype, (LONG site_index, LONG* ret_val))                                            \
  X(17, vms_getoemtype, (LONG site_index, LONG* ret_val))                                               \
  X(18, vms_getsoftwareversion, (LONG site_index, BSTR* ret_val))                                       \
  X(19, vms_getuseragenttype, (LONG site_index, LONG* ret_val))                                         \
  X(20, vms_getprotocolversion, (LONG site_index, LONG* ret_val))                                       \
  X(21, vms_getwebport, (LONG site_index, LONG* ret_val))                                               \
  X(22, vms_reqmacaddress, (LONG site_index, LONG* ret_val))                                            \
  X(23, vms_getmacaddress, (LONG site_index, BSTR* ret_val))                                            \
  X(24, vms_setalarmout, (LONG site_index, LONG mask, LONG cmd, LONG* ret_val))                         \
  X(25, vms_setptzcontrol, (LONG site_index, LONG ch, LONG cmd, LONG preset_num, LONG* ret_val))        \
  X(26, vms_reqpermission, (LONG site_index, LONG* ret_val))                                            \
  X(27, vms_searchtransfer, (LONG site_index, LONG ch, LONG begin_time, LONG end_time, LONG cmd,        \
                             LONG* ret_val))                                                             \
  X(28, vms_searchtransfer2, (LONG site_index, LONG ch, LONG begin_time, LONG end_time, LONG cmd,       \
                              LONG keyflag, LONGLONG ch_mask, LONG* ret_val))                            \
  X(29, vms_reqlogdate, (LONG site_index, LONG month, LONG* ret_val))                                   \
  X(30, vms_reqloginfo, (LONG site_index, LONG ch, LONG day, LONG* ret_val))                            \
  X(31, vms_robberybackup, (LONG site_index, LONG cmd, LONG* ret_val))                                  \
  X(32, vms_remotebackup, (LONG site_index, LONG ch, LONG begin, LONG end, BSTR path, LONG dls_type,   \
                           LONG dls_time, LONG backup_type, LONG start, LONG* ret_val))                  \
  X(33, vms_getpermission, (LONG site_index, LONG* ret_val))                                            \
  X(34, vms_getlogdate, (LONG site_index, LONG* ret_val))                                               \
  X(35, vms_getloginfo, (LONG site_index, LONG ch, VARIANT* info, LONG* ret_val))                                      \
  X(36, vms_getdlsbegin, (LONG site_index, LONG* ret_val))                                              \
  X(37, vms_getdlsend, (LONG site_index, LONG* ret_val))                                                \
  X(38, vms_getevent_motion, (LONG site_index, LONG ch, LONG* ret_val))                                 \
  X(39, vms_getevent_alarm, (LONG site_index, LONG ch, LONG* ret_val))                                  \
  X(40, vms_getevent_sensor, (LONG site_index, LONG ch, LONG* ret_val))                                 \
  X(41, vms_getevent_record, (LONG site_index, LONG ch, LONG* ret_val))                                 \
  X(42, vms_getevent_covert, (LONG site_index, LONG ch, LONG* ret_val))                                 \
  X(43, vms_getevent_videoloss, (LONG site_index, LONG ch, LONG* ret_val))                              \
  X(44, vms_getlivedlsflag, (LONG site_index, LONG* ret_val))                                           \
  X(45, vms_getrobberypercent, (LONG site_index, LONG* ret_val))                                        \
  X(46, vms_gethddspace, (LONG site_index, LONG* ret_val))                                              \
  X(47, vms_getlivetime, (LONG site_index, LONG ch, LONG* ret_val))                                     \
  X(48, vms_getremoteplaybacktime, (LONG site_index, LONG ch, LONG* ret_val))                           \
  X(49, vms_getremotebackuptime, (LONG site_index, LONG ch, LONG* ret_val))                             \
  X(50, vms_isconnect, (LONG site_index, LONG* ret_val))                                                \
  X(51, vms_reqdevicechannelname, (LONG site_index, LONG ch, LONG* ret_val))                            \
  X(52, vms_getdevicechannelname, (LONG site_index, LONG ch, BSTR* ret_val))                            \
  X(53, vms_getfirstdrawpos, (LONG* ret_val))                                                           \
  X(54, vms_initdraganddroppos, (LONG* ret_val))                                                        \
  X(55, vms_setdecodingframelimit, (LONG pos, LONG frame, LONG* ret_val))                               \
  X(56, vms_screenclear, (LONG* ret_val))                                                               \
  X(57, vms_showosdalarm, (LONG onoff, LONG* ret_val))                                                  \
  X(58, vms_showosdmotion, (LONG onoff, LONG* ret_val))                                                 \
  X(59, vms_showosdsensor, (LONG onoff, LONG* ret_val))                                                 \
  X(60, vms_showosdrecord, (LONG onoff, LONG* ret_val))                                                 \
  X(61, vms_showosdchannelname, (LONG onoff, LONG* ret_val))                                            \
  X(62, vms_showcoverimage, (LONG onoff, LONG* ret_val))                                                \
  X(63, vms_showvideolossimage, (LONG onoff, LONG* ret_val))                                            \
  X(64, vms_settimeformat, (LONG format, LONG* ret_val))                                                \
  X(65, vms_getrealposition, (LONG decpos, LONG* ret_val))                                              \
  X(66, vms_getdecposition, (LONG realpos, LONG* ret_val))                                              \
  X(67, vms_setdisplaychannelname, (LONG pos, BSTR str, LONG* ret_val))                                 \
  X(68, vms_setselectpos, (LONG pos, LONG* ret_val))                                                    \
  X(69, vms_initscreenposition, (VARIANT* arr, LONG* ret_val))                                          \
  X(70, vms_capture, (BSTR arr, LONG t, LONG dlsFlag, LONG* ret_val))                                   \
  X(71, vms_getdraganddropposition, (LONG pos, LONG* ret_val))                                          \
  X(72, vms_setautolivestreamtransfer, (LONG onoff, LONG* ret_val))                                     \
  X(73, vms_getips, (LONG* ret_val))                                                                    \
  X(74, vms_showosdresolution, (LONG onoff, LONG* ret_val))                                             \
  X(75, vms_setoemlogo, (LONG oem, LONG* ret_val))                                                      \
  X(76, vms_setlivepause, (LONG onoff, LONG* ret_val))                                                  \
  X(77, vms_setaudiovolume, (LONG vol, LONG* ret_val))                                                  \
  X(78, vms_mic_onoff, (LONG index, LONG onoff, LONG* ret_val))                                         \
  X(79, vms_mic_getusingindex, (LONG* ret_val))                                                         \
  X(80, vms_getevent_isnoauthority, (LONG index, LONG ch, LONG* ret_val))                               \
  X(81, vms_isrecvkeepalive, (LONG index, LONG ch, LONG* ret_val))                                      \
  X(82, vms_setlivestreamtype, (LONG index, LONG ch, LONG type, LONG* ret_val))                         \
  X(83, vms_getlivestreamtype, (LONG index, LONG ch, LONG* ret_val))                                    \
  X(84, vms_getrealaddress, (LONG index, BSTR* ret_val))                                                \
  X(85, vms_setliveiframeonly, (LONG index, LONG ch, LONG cmd, LONG* ret_val))                          \
  X(86, vms_reqplaybackkeyframe, (LONG index, LONG ch, LONG time, LONG* ret_val))                       \
  X(87, vms_needthumbnailimage, (LONG yseno, LONG* ret_val))                                            \
  X(88, vms_getthumbnailimage, (LONG index, LONG ch, LONG buffer, LONG width, LONG height, LONG bpp,    \
                                LONG* ret_val))
