// The widget face of the control attaches here.
namespace dravon::ui
{
int kelmarCtrlPluginVersion()
{
    return 1;
}
} // namespace dravon::ui
