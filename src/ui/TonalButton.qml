import Tarnwick.Ui

ButtonBase {
    variant: "tonal"
}
