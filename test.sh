#!/usr/bin/env bash
# Installs what is missing, builds the tree under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Each test program is one CTest test, named <module>.<file>, e.g.
# platform.ini_file_test; extra arguments go to ctest (for example -R platform.). One case alone:
# build/test/tests/<module>_<file> --gtest_filter=..., or configure with -DHALV_TEST_CASES=ON.
#   ./test.sh --tsan [ctest arguments]   builds the threaded parts that run without GStreamer under
#                                        ThreadSanitizer (build/tsan) and runs their tests
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --tsan ]; then
  shift
  # The message bus, single instance, processes, the logs, the records, the shared frame buffer,
  # the frame grabber, the event log, the settings, the capture manager, the main frame and the
  # motion detector, the link between station and streaming server, the player's seek thread and
  # the playback controller around it, the viewer's recording writer and the main frame around it,
  # the mail queue, the FTP upload and the mail session's cancel, the web service, the station's
  # web server with its picture writer and the remote commands through the frame's gate, the
  # streaming server's socket loop and encoding workers, the clip writer's disk thread: every
  # part of ours where threads meet without GStreamer in between.
  targets=(platform_message_bus_test platform_single_instance_test platform_process_test
           platform_timed_mutex_test
           common_log_file_test common_record_db_test common_record_storage_test
           common_shared_frame_buffer_test station_capture_frame_grabber_test
           station_core_event_log_test station_core_settings_test
           station_capture_capture_manager_test station_core_main_frame_core_test
           station_capture_motion_detector_test server_core_station_link_test
           server_core_link_pair_test
           player_core_player_wnd_test player_core_player_wnd_seek_test player_core_play_logic_test
           viewer_core_recording_writer_test viewer_core_viewer_main_frame_test
           station_notify_mail_queue_test station_notify_ftp_uploader_test
           station_notify_smtp_session_test
           tandrel_web_service_test tandrel_service_load_test
           station_core_remote_station_test station_notify_web_server_test
           station_notify_web_server_service_test
           server_core_stream_server_test common_clip_disk_writer_test)
  tests='^(platform\.(Bus|SingleInstance|Process|TimedMutex)|common\.(LogFile|RecordDb|RecordStorage|SharedFrameBuffer|ClipDiskWriter)|station_capture\.(FrameGrabber|CaptureManager|MotionDetector|EveryFormat)|station_core\.(EventLog|Settings|MainFrame|Protected|Schedule|IpChange)|server_core\.(StationLink|LinkPair|StreamServer)|player_core\.(PlayerTest|SeekThread)|viewer_core\.(RecordingWriter|ViewerMainFrame)|station_notify\.(MailQueue|FtpUploader|SmtpSession|Cases/SmtpSession|WebServer)|station_core\.RemoteStation|tandrel\.ServiceTest)'
  "$top/scripts/configure.sh" tsan "${targets[@]}"
  cd "$top/build/tsan"
  ctest --output-on-failure -j "$(nproc)" -R "$tests" "$@"
  exit
fi
"$top/scripts/configure.sh" test
cd "$top/build/test"
ctest --output-on-failure -j "$(nproc)" "$@"
