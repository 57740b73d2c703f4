/*
 * Builds a LegacySettings from the settings store by copying each key into its field and turning
 * integer switches into booleans.
 */
#include "config/settings_store.h"
#include "engine/legacy/legacy_settings.h"

namespace plotdesk::engine {

// Every key is read whatever the switches say; the engine derives the rest.
LegacySettings readLegacySettings(const SettingsReader& s) {
  LegacySettings d;
  d.programFolder = s.programFolder();
  // Only the value 1 turns pagination on; 2 or -1 leave it off, unlike most switches below, which
  // count any non-zero value as on.
  d.splitPageEnabled = s.Split_Page_Enabled() == 1;
  d.fileType = s.File_Type();
  d.splitLabel = s.Split_Label();
  d.addPG = s.Add_PG() != 0;
  d.addPagiPG = s.Add_PagiPG() != 0;
  d.scanExtContour = s.Scan_Ext_Contour() != 0;
  d.aaToLine = s.AA_To_Line() != 0;
  d.pageLength = s.Page_Length();
  d.pageWidth = s.Page_Width();
  d.graphicsZoom = s.Graphics_Zoom();
  d.removeSawtooth = s.Split_DExtraSawtooth() != 0;
  d.holdPosition = s.QKIC_HoldPosition() != 0;
  d.inkjetMark = s.QKIC_InkjetMark() != 0;
  d.inkjetMinPosit = s.QKIC_InkjetMinPosit() != 0;
  d.markLength = s.QKIC_MarkLength();
  d.markWidth = s.QKIC_MarkWidth();
  d.autoCutMaterial = s.Auto_CutMaterial() != 0;
  d.autoFeedMaterial = s.Auto_FeedMaterial() != 0;
  d.dotlineToLine = s.DotlineToline() != 0;
  // Optimise also needs exactly 1. The effective* helpers gate auto-link, cutter handle, leave-cut
  // and pen order on it, so those fields keep their stored values even when it is off.
  d.optimise = s.Optimize_Function() == 1;
  d.cutterHandle = s.Cutter_Handle() != 0;
  d.leaveCut = s.Leave_Cut() != 0;
  d.distLeaveCut = s.Dist_Leave_Cut();
  d.distLeaveCut2 = s.Dist_Leave_Cut2();
  d.autoLink = s.Auto_Link() != 0;
  d.minDistanceClose = s.MinDistance_Close();
  // The eight V-cut flags are indexed by pen minus one, so index 0 belongs to pen 1; vCutPen reads
  // them that way.
  d.spDecomp = {s.SP_Decomp1() != 0, s.SP_Decomp2() != 0, s.SP_Decomp3() != 0, s.SP_Decomp4() != 0,
                s.SP_Decomp5() != 0, s.SP_Decomp6() != 0, s.SP_Decomp7() != 0, s.SP_Decomp8() != 0};
  d.spOrder = s.SP_Order() != 0;
  // Output slots are copied as stored, zeros and repeats included; initialPenList returns them in
  // this order when pen order is effective.
  d.spOut = {s.SP_OutOne(),   s.SP_OutTwo(),   s.SP_OutThird(),   s.SP_OutFour(),
             s.SP_OutFifth(), s.SP_OutSixth(), s.SP_OutSeventh(), s.SP_OutEighth()};
  d.sooAddPagebreak = s.SooAddPagebreak() != 0;
  d.addSPNewFile = s.AddSPNewFile() != 0;
  d.fontDispose = s.FontDispose_Enabled() != 0;
  d.othenType = s.Othen_Type() != 0;
  d.fontScaleX = s.ScaleX();
  d.fontScaleY = s.ScaleY();
  d.positionOptimize = s.Position_Optimize() != 0;
  d.fontSpace = s.Space();
  d.deletePoints = s.DeletePoint_Enabled() != 0;
  d.dpIntervalPoints = s.DPIntervalPoints();
  d.dpMinLength = s.DPMinLength();
  d.dpMinAngle = s.DPMinAngle();
  d.addPoints = s.AddPoint_Enabled() != 0;
  d.apTimes = s.APTimes();
  d.apMinLength = s.APMinLength();
  d.apMaxLength = s.APMaxLength();
  d.apMinAngle = s.APMinAngle();
  d.apMaxAngle = s.APMaxAngle();
  d.strokeSet = s.Stroke_Set() != 0;
  // Stroke types per pen, again indexed by pen minus one; writtenPen puts them in place of pen
  // numbers when Stroke_Set is on.
  d.strokeSP = {s.Stroke_SP1(), s.Stroke_SP2(), s.Stroke_SP3(), s.Stroke_SP4(),
                s.Stroke_SP5(), s.Stroke_SP6(), s.Stroke_SP7(), s.Stroke_SP8()};
  return d;
}

}  // namespace plotdesk::engine
