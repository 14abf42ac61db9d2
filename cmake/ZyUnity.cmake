# Unity builds (ZY_UNITY, on in CI): each target's sources are compiled in batches, since most of a
# compile is the headers and templates the sources of one target share; a batch takes about half
# the time of its sources one by one. Included after every target exists.
#
# Sources that cannot share a batch (file-local names alike in two sources of one target, or a
# source that uses a word Qt's headers define as a macro) are compiled on their own.
set(ZY_UNITY_ALONE
  NqNurbsLib nurbs/NqArcFitFilter.cpp
  NqNurbsLib nurbs/NqCurveFitFilter.cpp
  NqNurbsLib nurbs/NqKnotVec.cpp
  NqNurbsLibTests nurbs/tests/NqArcFitFilterTest.cpp
  NqNurbsLibTests nurbs/tests/NqBSplineEditTest.cpp
  NqNurbsLibTests nurbs/tests/NqBSplineFitTest.cpp
  NqNurbsLibTests nurbs/tests/NqCurveConnectTest.cpp
  NqNurbsLibTests nurbs/tests/NqCurveExtremesTest.cpp
  NqNurbsLibTests nurbs/tests/NqCurveFitFilterTest.cpp
  NqNurbsLibTests nurbs/tests/NqMatrixTest.cpp
  Tarn driver/src/NcProgram.cpp
  Tarn driver/src/SimulatedBackend.cpp
  Zy3D_RIRArid rirarid/jobpage/ZyCNCConsole.cpp
  Zy3D_RIRArid rirarid/panels/ZyHelpPage.cpp
  Zy3D_RIRArid rirarid/panels/ZyStatuPanel.cpp
  Zy3D_RIRArid rirarid/settings/ZyMachineSetting.cpp
  Zy3D_RIRArid rirarid/settings/ZySetToolServiceLifeDlg.cpp
  Zy3D_Render render/mesh/Mesh.cpp
  Zy3D_Render render/mesh/MeshKernels.cpp
  Zy3D_Render render/mesh/MeshStlFile.cpp
  Zy3D_Render render/mesh/UMExpandInfo.cpp
  Zy3D_Render render/mesh/ZyObject.cpp
  Zy3D_Render render/scene/Drawable.cpp
  Zy3D_RenderStrictFP render/surface/Predicates.cpp
  Zy3D_UI ui/widgets/UAppTitleBar.cpp
  ZyFirmware rirarid/firmware/ZyFlushFirmwareThread.cpp
  render_mesh_tests render/tests/MeshCleanTest.cpp
  render_scene_tests render/tests/DrawableTest.cpp
  render_scene_tests render/tests/LineSegmentTest.cpp
  render_scene_tests render/tests/NodeTest.cpp
  render_scene_tests render/tests/PolytopeTest.cpp
  render_scene_tests render/tests/TransformTest.cpp
  render_viewer_widget_gl_tests render/tests/ViewerEmbedGLTest.cpp
  render_zymesh_tests render/tests/ZyMeshRandomEditTest.cpp
  rirarid_settings_window_tests rirarid/tests/MachineSettingTest.cpp
  rirarid_store_tests rirarid/tests/MachinesTest.cpp
  ui_widgets_show_tests ui/tests/XPointer.cpp
)

function(zy_unity_alone)
  set(list ${ZY_UNITY_ALONE})
  while(list)
    list(POP_FRONT list target source)
    if(TARGET ${target})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endwhile()
endfunction()
zy_unity_alone()
