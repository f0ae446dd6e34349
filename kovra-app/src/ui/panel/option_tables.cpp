// The rows of every option drop-down, in display order, with the texts the panels show.

#include "kovra-app/src/ui/panel/option_rows.hpp"

#include <span>

#include "kovra-features/src/modify/thread.hpp"

namespace kovra::app::ui {

using doc::CoilKind;
using doc::CoilPosition;
using doc::CoilSection;
using doc::CombineOperation;
using doc::DraftSides;
using doc::EmbossEffect;
using doc::JointAxis;
using doc::JointMotion;
using doc::Operation;
using doc::OriginPlane;
using doc::PatternDistribution;
using doc::PipeSection;
using doc::RibSide;
using doc::StlMoveMethod;
using doc::SweepOrientation;
using doc::SweepScaling;
using doc::Unit;

constexpr std::array<OptionRow<ExtentChoice>, 3> kExtentRows{{
    {ExtentChoice::distance, "Vzdálenost"},
    {ExtentChoice::to_object, "Na objekt"},
    {ExtentChoice::all, "Vše"},
}};
constexpr std::array<OptionRow<HoleKindChoice>, 3> kHoleKindRows{{
    {HoleKindChoice::simple, "Jednoduchá"},
    {HoleKindChoice::counterbore, "Válcové zahloubení"},
    {HoleKindChoice::countersink, "Kuželové zahloubení"},
}};
constexpr std::array<OptionRow<EdgeKindChoice>, 3> kEdgeKindRows{{
    {EdgeKindChoice::equal_distance, "Stejná vzdálenost"},
    {EdgeKindChoice::two_distances, "Dvě vzdálenosti"},
    {EdgeKindChoice::distance_angle, "Vzdálenost a úhel"},
}};
constexpr std::array<OptionRow<ExtrudeDirectionChoice>, 3> kExtrudeDirectionRows{{
    {ExtrudeDirectionChoice::one_side, "Jedna strana"},
    {ExtrudeDirectionChoice::symmetric, "Symetricky"},
    {ExtrudeDirectionChoice::two_sides, "Dvě strany"},
}};
constexpr std::array<OptionRow<PatternAxisChoice>, 4> kPatternAxisRows{{
    {PatternAxisChoice::x, "Osa X"},
    {PatternAxisChoice::y, "Osa Y"},
    {PatternAxisChoice::z, "Osa Z"},
    {PatternAxisChoice::selected, "Vybraná hrana nebo osa"},
}};
constexpr std::array<OptionRow<PatternKindChoice>, 3> kPatternKindRows{{
    {PatternKindChoice::rectangular, "Obdélníkové"},
    {PatternKindChoice::circular, "Kruhové"},
    {PatternKindChoice::path, "Po cestě"},
}};
constexpr std::array<OptionRow<CircularExtentChoice>, 3> kCircularExtentRows{{
    {CircularExtentChoice::full, "Celý kruh"},
    {CircularExtentChoice::angle, "Úhel"},
    {CircularExtentChoice::symmetric, "Symetricky"},
}};
constexpr std::array<OptionRow<ObjectTypeChoice>, 3> kObjectTypeRows{{
    {ObjectTypeChoice::bodies, "Tělesa"},
    {ObjectTypeChoice::features, "Prvky"},
    {ObjectTypeChoice::faces, "Plochy"},
}};
constexpr std::array<OptionRow<MoveAxisChoice>, 4> kMoveAxisRows{{
    {MoveAxisChoice::selected, "Vybraná hrana nebo osa"},
    {MoveAxisChoice::x, "Osa X"},
    {MoveAxisChoice::y, "Osa Y"},
    {MoveAxisChoice::z, "Osa Z"},
}};
constexpr std::array<OptionRow<MoveKindChoice>, 3> kMoveKindRows{{
    {MoveKindChoice::free, "Volné"},
    {MoveKindChoice::rotate, "Otočit"},
    {MoveKindChoice::point_to_point, "Z bodu do bodu"},
}};
constexpr std::array<OptionRow<SplitKindChoice>, 4> kSplitKindRows{{
    {SplitKindChoice::selected, "Vybraný prvek"},
    {SplitKindChoice::xy, "Rovina XY"},
    {SplitKindChoice::xz, "Rovina XZ"},
    {SplitKindChoice::yz, "Rovina YZ"},
}};
constexpr std::array<OptionRow<CoilPosition>, 3> kCoilSectionPositionRows{{
    {CoilPosition::inside, "Uvnitř"},
    {CoilPosition::center, "Na středu"},
    {CoilPosition::outside, "Vně"},
}};
constexpr std::array<OptionRow<CoilSection>, 4> kCoilSectionRows{{
    {CoilSection::circle, "Kruh"},
    {CoilSection::square, "Čtverec"},
    {CoilSection::triangle_out, "Trojúhelník (vnější)"},
    {CoilSection::triangle_in, "Trojúhelník (vnitřní)"},
}};
constexpr std::array<OptionRow<PipeSection>, 3> kPipeSectionRows{{
    {PipeSection::circle, "Kruh"},
    {PipeSection::square, "Čtverec"},
    {PipeSection::triangle, "Trojúhelník"},
}};
constexpr std::array<OptionRow<SweepScaling>, 2> kSweepScaleRows{{
    {SweepScaling::none, "Žádné"},
    {SweepScaling::scale, "Měřítko"},
}};
constexpr std::array<OptionRow<SweepOrientation>, 2> kSweepOrientationRows{{
    {SweepOrientation::perpendicular, "Kolmo"},
    {SweepOrientation::parallel, "Rovnoběžné"},
}};
constexpr std::array<OptionRow<RibSide>, 3> kRibSideRows{{
    {RibSide::symmetric, "Symetricky"},
    {RibSide::one, "Jedna strana"},
    {RibSide::other, "Druhá strana"},
}};
constexpr std::array<OptionRow<CoilKind>, 4> kCoilTypeRows{{
    {CoilKind::revolutions_height, "Otáčky a výška"},
    {CoilKind::revolutions_pitch, "Otáčky a stoupání"},
    {CoilKind::height_pitch, "Výška a stoupání"},
    {CoilKind::spiral, "Spirála"},
}};
constexpr std::array<OptionRow<DraftSides>, 3> kDraftSidesRows{{
    {DraftSides::one, "Jedna strana"},
    {DraftSides::two, "Dvě strany"},
    {DraftSides::symmetric, "Symetricky"},
}};
constexpr std::array<OptionRow<JointAxis>, 3> kJointAxisRows{{
    {JointAxis::x, "X"},
    {JointAxis::y, "Y"},
    {JointAxis::z, "Z"},
}};
constexpr std::array<OptionRow<JointMotion>, 6> kJointMotionRows{{
    {JointMotion::rigid, "Pevný"},
    {JointMotion::revolute, "Otočný"},
    {JointMotion::slider, "Posuvný"},
    {JointMotion::cylindrical, "Válcový"},
    {JointMotion::planar, "Rovinný"},
    {JointMotion::ball, "Kulový"},
}};
constexpr std::array<OptionRow<OriginPlane>, 3> kOriginPlaneRows{{
    {OriginPlane::xy, "XY"},
    {OriginPlane::xz, "XZ"},
    {OriginPlane::yz, "YZ"},
}};
constexpr std::array<OptionRow<CombineOperation>, 3> kCombineOperationRows{{
    {CombineOperation::join, "Spojit"},
    {CombineOperation::cut, "Odebrat"},
    {CombineOperation::intersect, "Průnik"},
}};
constexpr std::array<OptionRow<PatternDistribution>, 2> kPatternSpacingRows{{
    {PatternDistribution::extent, "Rozsah"},
    {PatternDistribution::spacing, "Rozestup"},
}};
constexpr std::array<OptionRow<PatternDistribution>, 2> kPatternDirSpacingRows{{
    {PatternDistribution::spacing, "Rozestup"},
    {PatternDistribution::extent, "Rozsah"},
}};
constexpr std::array<OptionRow<EmbossEffect>, 2> kEmbossEffectRows{{
    {EmbossEffect::emboss, "Vyvýšení"},
    {EmbossEffect::deboss, "Vyhloubení"},
}};
constexpr std::array<OptionRow<Operation>, 4> kOperationRows{{
    {Operation::new_body, "Nové těleso"},
    {Operation::join, "Spojit"},
    {Operation::cut, "Odebrat"},
    {Operation::intersect, "Průnik"},
}};
constexpr std::array<OptionRow<SweepTypeChoice>, 3> kSweepTypeRows{{
    {SweepTypeChoice::one_path, "Jedna cesta"},
    {SweepTypeChoice::path_and_guide_curve, "Cesta a vodicí křivka"},
    {SweepTypeChoice::path_and_guide_surface, "Cesta a vodicí plocha"},
}};

constexpr BoolOption kShellType{"sh_type", "Typ", {{{false, "Ostrý"}, {true, "Zaoblený"}}}};
constexpr BoolOption kLoftGuide{"lo_guide", "Vedení", {{{false, "Žádné"}, {true, "Středová čára"}}}};
constexpr BoolOption kLoftStart{"lo_s", "Začátek", {{{false, "Volné"}, {true, "Směr"}}}};
constexpr BoolOption kLoftEnd{"lo_e", "Konec", {{{false, "Volné"}, {true, "Směr"}}}};
constexpr BoolOption kMirrorOp{"mi_op", "Operace", {{{false, "Nové těleso"}, {true, "Spojit"}}}};
constexpr BoolOption kRevolveExtent{"rv_ext", "Rozsah", {{{true, "Plná rotace"}, {false, "Úhel"}}}};
constexpr BoolOption kPatternOrient{"pa_or", "Orientace", {{{false, "Stejná"}, {true, "Podél cesty"}}}};
constexpr BoolOption kPatternOp{"pa_op", "Operace", {{{false, "Nová tělesa"}, {true, "Spojit"}}}};
constexpr BoolOption kThickenDir{"tk_dir", "Směr", {{{false, "Jednostranně"}, {true, "Symetricky"}}}};
constexpr BoolOption kRibExtent{"rb_ext", "Rozsah hloubky", {{{true, "K dalšímu"}, {false, "Hloubka"}}}};
constexpr BoolOption kScaleType{"sc_type", "Typ měřítka", {{{true, "Jednotně"}, {false, "Nejednotně"}}}};
constexpr BoolOption kThreadDir{"th_dir", "Směr", {{{false, "Pravý"}, {true, "Levý"}}}};

constexpr std::array<OptionRow<MousePreset>, 3> kMousePresetRows{{
    {MousePreset::Fusion, "Fusion"},
    {MousePreset::Tinkercad, "Tinkercad"},
    {MousePreset::SolidWorks, "SolidWorks"},
}};
constexpr std::array<OptionRow<Unit>, 5> kDocUnitRows{{
    {Unit::mm, "Milimetr (mm)"},
    {Unit::cm, "Centimetr (cm)"},
    {Unit::m, "Metr (m)"},
    {Unit::in, "Palec (in)"},
    {Unit::ft, "Stopa (ft)"},
}};
constexpr std::array<OptionRow<Unit>, 8> kParamUnitRows{{
    {Unit::mm, "mm"},
    {Unit::cm, "cm"},
    {Unit::m, "m"},
    {Unit::in, "in"},
    {Unit::ft, "ft"},
    {Unit::deg, "deg"},
    {Unit::rad, "rad"},
    {Unit::none, "-"},
}};
constexpr std::array<OptionRow<Unit>, 5> kMeshUnitRows{{
    {Unit::mm, "mm"},
    {Unit::cm, "cm"},
    {Unit::m, "m"},
    {Unit::in, "palce"},
    {Unit::ft, "stopy"},
}};
constexpr std::array<OptionRow<std::uint8_t>, 6> kDrawingUnitRows{{
    {0, "Ze souboru"},
    {1, "mm"},
    {2, "cm"},
    {3, "m"},
    {4, "in"},
    {5, "ft"},
}};
constexpr std::array<OptionRow<StlMoveMethod>, 2> kRegionMoveModeRows{{
    {StlMoveMethod::warp, "Natáhnout"},
    {StlMoveMethod::boolean, "Řez a posun"},
}};
constexpr std::array<OptionRow<std::uint8_t>, 3> kAxisRows{{
    {0, "X"},
    {1, "Y"},
    {2, "Z"},
}};
constexpr std::array<OptionRow<bool>, 2> kThreadSideRows{{
    {true, "Vnitřní (do díry)"},
    {false, "Vnější (čep)"},
}};
constexpr std::array<OptionRow<Operation>, 3> kBooleanOpRows{{
    {Operation::join, "Spojit"},
    {Operation::cut, "Odebrat"},
    {Operation::intersect, "Průnik"},
}};
constexpr std::array<OptionRow<std::uint8_t>, 6> kMeasureDecimalsRows{{
    {0, "0"},
    {1, "1"},
    {2, "2"},
    {3, "3"},
    {4, "4"},
    {5, "5"},
}};

namespace {
constexpr std::array<OptionRow<std::uint8_t>, 4> kConstructPlaneRows{
    {{0, "-"}, {1, "XY"}, {2, "XZ"}, {3, "YZ"}}};
constexpr std::array<OptionRow<std::uint8_t>, 4> kConstructAxisRows{{{0, "-"}, {1, "X"}, {2, "Y"}, {3, "Z"}}};
constexpr std::array<OptionRow<std::uint8_t>, 2> kConstructPointRows{{{0, "-"}, {1, "Počátek"}}};
} // namespace

std::span<const OptionRow<std::uint8_t>> construct_method_rows(ConstructSlotKind kind) {
  switch (kind) {
  case ConstructSlotKind::plane:
    return kConstructPlaneRows;
  case ConstructSlotKind::axis:
    return kConstructAxisRows;
  case ConstructSlotKind::point:
    return kConstructPointRows;
  }
  return kConstructPointRows;
}

// The metric sizes of the shape operations' thread table, in the form the panel rows read.
std::array<ThreadSize, 30> thread_rows_of_table() {
  std::array<ThreadSize, 30> out{};
  const std::span<const features::ThreadSize> table = features::thread_table();
  for (std::size_t i = 0; i < out.size() && i < table.size(); ++i) {
    out[i].diameter = table[i].diameter;
    out[i].coarse = table[i].pitch;
    out[i].second_choice = !table[i].preferred;
    for (std::size_t j = 0; j < out[i].fine.size() && j < table[i].fine_pitches.size(); ++j)
      out[i].fine[j] = table[i].fine_pitches[j];
  }
  return out;
}

const std::array<ThreadSize, 30> kThreadSizes = thread_rows_of_table();

} // namespace kovra::app::ui
